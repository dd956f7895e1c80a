// Routes one invocation: plugin commands through the capability to their plugin, every other
// name to the application's own dispatcher.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/core/app_context.h"
#include "platform/core/plugin.h"

namespace hym::platform {

using InvokeHandler = std::function<bool(Invocation& inv)>;  // true: taken (and answered later)

class Router {
 public:
  Router(const AppContext& ctx, InvokeHandler app_commands) : ctx_(ctx), app_commands_(std::move(app_commands)) {}
  void add_plugin(std::shared_ptr<Plugin> plugin);
  const std::map<std::string, std::shared_ptr<Plugin>>& plugins() const { return plugins_; }
  // Answers every call exactly once, through inv.responder.
  void route(Invocation inv) const;

 private:
  const AppContext& ctx_;
  InvokeHandler app_commands_;
  std::map<std::string, std::shared_ptr<Plugin>> plugins_;
};

}  // namespace hym::platform
