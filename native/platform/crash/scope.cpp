/*
 * Converts scope state to JSON changes and back. The builders produce the shapes that apply
 * accepts, so a key or value type must change on both sides together. Nothing here locks, so
 * threads sharing a Scope need outside synchronization.
 */
#include "platform/crash/scope.h"

#include <chrono>

namespace hym::crash {

using nlohmann::json;

// Takes one kind per change: an object with both a valid breadcrumb and a tag stores only the
// breadcrumb.
void Scope::apply(const nlohmann::json& change, std::size_t max_breadcrumbs) {
  if (!change.is_object()) return;
  if (auto crumb = change.find("breadcrumb"); crumb != change.end() && crumb->is_object()) {
    if (max_breadcrumbs == 0) return;
    nlohmann::json entry = *crumb;
    // An existing timestamp is kept, so a replayed breadcrumb retains its original time.
    if (!entry.contains("timestamp")) {
      using namespace std::chrono;
      entry["timestamp"] = duration<double>(system_clock::now().time_since_epoch()).count();
    }
    breadcrumbs.push_back(std::move(entry));
    while (breadcrumbs.size() > max_breadcrumbs) breadcrumbs.pop_front();
  } else if (auto tag = change.find("tag"); tag != change.end() && tag->is_array() && tag->size() == 2 &&
                                            (*tag)[0].is_string() && (*tag)[1].is_string()) {
    tags[(*tag)[0].get<std::string>()] = (*tag)[1].get<std::string>();
  } else if (auto s = change.find("session"); s != change.end() && s->is_object() &&
                                              s->value("sid", json()).is_string() &&
                                              s->value("started_ms", json()).is_number_integer()) {
    // Replaces any earlier session; a missing member read as null above and failed the type test.
    session = Session{
        (*s)["sid"].get<std::string>(),
        std::chrono::system_clock::time_point(std::chrono::milliseconds((*s)["started_ms"].get<std::int64_t>()))};
  }
}

nlohmann::json Scope::breadcrumb_change(const nlohmann::json& crumb) { return {{"breadcrumb", crumb}}; }

nlohmann::json Scope::session_change(const Session& s) {
  // Fractions of a millisecond are dropped: 1.2345 s becomes 1234.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.started.time_since_epoch()).count();
  return {{"session", {{"sid", s.sid}, {"started_ms", ms}}}};
}

std::vector<nlohmann::json> Scope::as_changes() const {
  std::vector<nlohmann::json> changes;
  if (session) changes.push_back(session_change(*session));
  for (const auto& [key, value] : tags) changes.push_back(tag_change(key, value));
  // Oldest first, so replaying three into a limit of two keeps the newest two.
  for (const auto& crumb : breadcrumbs) changes.push_back(breadcrumb_change(crumb));
  return changes;
}

nlohmann::json Scope::tag_change(const std::string& key, const std::string& value) {
  return {{"tag", nlohmann::json::array({key, value})}};
}

}  // namespace hym::crash
