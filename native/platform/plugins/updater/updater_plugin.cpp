// Placeholder until the plugin is built: it has no commands.
#include "platform/plugins/plugins.h"

namespace hym::platform {
std::shared_ptr<Plugin> make_updater_plugin(const Json&) { return std::make_shared<Plugin>("updater"); }
}  // namespace hym::platform
