/*
 * A name such as "plugin:fs|read" must pass the access check, then goes to plugin "fs" as "read";
 * a name without the prefix goes to app_commands_, and whatever nobody takes is rejected as not
 * found.
 */
#include "router.h"

namespace hym::platform {

void Router::add_plugin(std::shared_ptr<Plugin> plugin) { plugins_[plugin->name()] = std::move(plugin); }

void Router::route(Invocation inv) const {
  const std::string name = inv.command;
  static const std::string prefix = "plugin:";
  if (name.rfind(prefix, 0) == 0) {
    if (auto refusal = ctx_.acl.check_command(name, inv.window_label, inv.url)) {
      inv.responder->reject(*refusal);
      return;
    }
    const auto bar = name.find('|');
    if (bar != std::string::npos) {
      auto it = plugins_.find(name.substr(prefix.size(), bar - prefix.size()));
      // Copied before inv is moved away, since the rejection below still needs it.
      auto responder = inv.responder;
      if (it != plugins_.end() && it->second->dispatch(name.substr(bar + 1), std::move(inv))) return;
      responder->reject("Command " + name + " not found");
      return;
    }
    inv.responder->reject("Command " + name + " not found");
    return;
  }
  auto responder = inv.responder;
  if (!app_commands_ || !app_commands_(inv)) responder->reject("Command " + name + " not found");
}

}  // namespace hym::platform
