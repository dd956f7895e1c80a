// Placeholder until the plugin is built: it has no commands.
#include "platform/plugins/plugins.h"

namespace hym::platform {
std::shared_ptr<Plugin> make_shell_plugin(const Json&) { return std::make_shared<Plugin>("shell"); }
}  // namespace hym::platform
