// Placeholder until the plugin is built: it has no commands.
#include "platform/plugins/plugins.h"

namespace hym::platform {
std::shared_ptr<Plugin> make_fs_plugin() { return std::make_shared<Plugin>("fs"); }
}  // namespace hym::platform
