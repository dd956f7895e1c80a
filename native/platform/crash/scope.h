// Breadcrumbs and tags that go with the next event. A change to a scope is itself a small
// JSON value ({"breadcrumb": {...}} or {"tag": [key, value]}), so that the main process can
// mirror its scope into the crash reporter, which sends the crash event for it.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace hym::crash {

struct Scope {
  std::deque<nlohmann::json> breadcrumbs;  // oldest first
  std::map<std::string, std::string> tags;

  // Applies a change; breadcrumbs beyond max_breadcrumbs drop the oldest. Malformed changes are ignored.
  void apply(const nlohmann::json& change, std::size_t max_breadcrumbs);

  static nlohmann::json breadcrumb_change(const nlohmann::json& crumb);
  static nlohmann::json tag_change(const std::string& key, const std::string& value);
};

}  // namespace hym::crash
