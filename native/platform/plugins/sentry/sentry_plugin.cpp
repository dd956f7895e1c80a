// Placeholder until the plugin is built: it has no commands.
#include "platform/plugins/plugins.h"

namespace hym::platform {
std::shared_ptr<Plugin> make_sentry_plugin(std::shared_ptr<crash::Client>, bool, bool) { return std::make_shared<Plugin>("sentry"); }
}  // namespace hym::platform
