#include "platform/crash/scope.h"

#include <chrono>

namespace hym::crash {

void Scope::apply(const nlohmann::json& change, std::size_t max_breadcrumbs) {
  if (!change.is_object()) return;
  if (auto crumb = change.find("breadcrumb"); crumb != change.end() && crumb->is_object()) {
    if (max_breadcrumbs == 0) return;
    nlohmann::json entry = *crumb;
    if (!entry.contains("timestamp")) {
      using namespace std::chrono;
      entry["timestamp"] = duration<double>(system_clock::now().time_since_epoch()).count();
    }
    breadcrumbs.push_back(std::move(entry));
    while (breadcrumbs.size() > max_breadcrumbs) breadcrumbs.pop_front();
  } else if (auto tag = change.find("tag"); tag != change.end() && tag->is_array() && tag->size() == 2 &&
                                            (*tag)[0].is_string() && (*tag)[1].is_string()) {
    tags[(*tag)[0].get<std::string>()] = (*tag)[1].get<std::string>();
  }
}

nlohmann::json Scope::breadcrumb_change(const nlohmann::json& crumb) { return {{"breadcrumb", crumb}}; }

nlohmann::json Scope::tag_change(const std::string& key, const std::string& value) {
  return {{"tag", nlohmann::json::array({key, value})}};
}

}  // namespace hym::crash
