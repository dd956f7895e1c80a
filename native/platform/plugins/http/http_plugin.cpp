// Placeholder until the plugin is built: it has no commands.
#include "platform/plugins/plugins.h"

namespace hym::platform {
std::shared_ptr<Plugin> make_http_plugin() { return std::make_shared<Plugin>("http"); }
}  // namespace hym::platform
