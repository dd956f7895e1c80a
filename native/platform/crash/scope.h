// Breadcrumbs, tags and the release-health session that go with the next event. A change to
// a scope is itself a small JSON value ({"breadcrumb": {...}}, {"tag": [key, value]} or
// {"session": {"sid": ..., "started_ms": ...}}), so that the main process can mirror its scope
// into the crash reporter, which sends the crash event for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hym::crash {

struct Session {
  std::string sid;
  std::chrono::system_clock::time_point started;
};

struct Scope {
  std::deque<nlohmann::json> breadcrumbs;  // oldest first
  std::map<std::string, std::string> tags;
  std::optional<Session> session;

  // Applies a change; breadcrumbs beyond max_breadcrumbs drop the oldest. Malformed changes are ignored.
  void apply(const nlohmann::json& change, std::size_t max_breadcrumbs);

  static nlohmann::json breadcrumb_change(const nlohmann::json& crumb);
  static nlohmann::json tag_change(const std::string& key, const std::string& value);
  static nlohmann::json session_change(const Session& session);
  // The changes that rebuild this scope from an empty one.
  std::vector<nlohmann::json> as_changes() const;
};

}  // namespace hym::crash
