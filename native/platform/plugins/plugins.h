// Factories of the host plugins. Each plugin lives in its own folder beside this header.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/plugin.h"

namespace hym::crash {
class Client;
}

namespace hym::platform {

// One schema migration of a database that the SQL plugin loads.
struct Migration {
  std::int64_t version;
  std::string description;
  std::string sql;  // exact bytes (checksummed)
};
struct MigrationSet {
  std::string connection;  // "sqlite:hymnarion.db"
  std::vector<Migration> migrations;
};

std::shared_ptr<Plugin> make_sentry_plugin(std::shared_ptr<crash::Client> client, bool inject_script, bool debug);
std::shared_ptr<Plugin> make_deep_link_plugin(const Json& config);
std::shared_ptr<Plugin> make_shell_plugin(const Json& config);
std::shared_ptr<Plugin> make_sql_plugin(std::vector<MigrationSet> migrations);
std::shared_ptr<Plugin> make_http_plugin();
std::shared_ptr<Plugin> make_fs_plugin();
std::shared_ptr<Plugin> make_updater_plugin(const Json& config);
std::shared_ptr<Plugin> make_process_plugin();
std::shared_ptr<Plugin> make_global_shortcut_plugin();
// Core plugins every app has.
std::shared_ptr<Plugin> make_path_plugin();
std::shared_ptr<Plugin> make_app_plugin();
std::shared_ptr<Plugin> make_event_plugin();

}  // namespace hym::platform
