// Placeholder until the plugin is built: it has no commands.
#include "platform/plugins/plugins.h"

namespace hym::platform {
std::shared_ptr<Plugin> make_sql_plugin(std::vector<MigrationSet>) { return std::make_shared<Plugin>("sql"); }
}  // namespace hym::platform
