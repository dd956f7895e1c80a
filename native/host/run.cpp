#include "host/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "config/app_context.h"
#include "config/assets.h"
#include "host/build_switches.h"
#include "host/crash_setup.h"
#include "host/dispatch.h"
#include "host/leftovers.h"
#include "host/media_keys.h"
#include "host/migrations.h"
#include "platform/core/signal_stack.h"
#include "platform/plugins/deep_link/deep_link.h"
#include "platform/plugins/plugins.h"
#include "platform/plugins/shell/child_process.h"
#include "platform/plugins/shell/shell_plugin.h"
#include "platform/webview/host_app.h"

namespace hym::host {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fail_startup(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextJob {
  platform::EmbeddedAssets assets;
  std::optional<platform::AppContext> context;
  std::string error;
};

void* context_thread(void* arg) {
  platform::ensure_signal_stack();
  auto* job = static_cast<ContextJob*>(arg);
  try {
    if (kBuildSwitches.context_panics) throw std::runtime_error("test build: context creation fails on purpose");
    job->context.emplace(config::run_context_thread(job->assets));
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it; meanwhile
// the calling thread does what it is given (loading the web view's libraries).
platform::AppContext build_context_on_thread(const std::function<void()>& meanwhile) {
  ContextJob job{platform::EmbeddedAssets(&config::generated_assets()), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail_startup(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "context-create");
  std::string meanwhile_error;
  try {
    meanwhile();
  } catch (const std::exception& e) {
    meanwhile_error = e.what();
  }
  pthread_join(thread, nullptr);
  if (!job.context) fail_startup("the generated context panicked during its creation: " + job.error);
  if (!meanwhile_error.empty()) fail_startup("error while running the application: " + meanwhile_error);
  return std::move(*job.context);
}

bool has_flag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (flag == argv[i]) return true;
  }
  return false;
}

// The shell plugin as configured; a test build may name another opener of addresses, which
// stands in for the system browser.
platform::ShellOptions shell_options(const nlohmann::json& config) {
  platform::ShellOptions options = platform::shell_options(config);
  const char* opener = std::getenv("HYM_SHELL_OPENER");
  if (kBuildSwitches.tools_from_environment && opener && *opener) options.opener = opener;
  return options;
}

// A test build's page script, read whole; a test that names one that cannot be read fails at start.
std::string read_page_script(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail_startup(std::string("cannot read the page script ") + file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<std::function<void()>> program_exit_steps() {
  // The kernel ends the shell plugin's children with the program (and with the thread that
  // started them, which an exec ends); what they started ends here.
  return {platform::end_all_children};
}

const std::string& release_name() {
  static const std::string name = config::release_name();
  return name;
}

void run(int argc, char** argv) {
  // A second start that only opens a "hymnarion:" address hands it to the running program.
  const config::Identity& identity = config::identity();
  if (platform::deep_link_handoff(argc, argv, identity.identifier, {identity.url_scheme})) std::_Exit(0);

  // 1-3: release name, crash-report client, minidump reporter (the second copy stops here).
  release_name();
  start_crash_reporting(release_name(), argc, argv);
  // A download that the last run was doing when it ended left its partial file behind.
  try {
    remove_partial_downloads(platform::AppPaths::resolve(identity.identifier).app_local_data / "audio");
  } catch (const std::exception&) {
    // No home folder: the host reports that itself when it builds its paths.
  }

  // 4-6: dispatcher, plugins in registration order, setup step.
  platform::HostBuilder builder;
  builder.invoke_handler = invoke_handler;
  // 7; the window plugins come from the web view's module, whose libraries load meanwhile.
  std::vector<std::shared_ptr<platform::Plugin>> window_plugins;
  platform::AppContext context = build_context_on_thread([&] { window_plugins = platform::make_window_plugins(); });
  nlohmann::json& plugin_config = context.config.plugins;
  if (kBuildSwitches.updater_from_environment) {
    // Test build: the update feed and its signing key come from the environment, so a test can
    // serve its own feed and sign with a key of its own.
    if (const char* feed = std::getenv("HYM_TEST_UPDATER_ENDPOINT"))
      plugin_config["updater"]["endpoints"] = nlohmann::json::array({feed});
    if (const char* key = std::getenv("HYM_TEST_UPDATER_PUBKEY")) plugin_config["updater"]["pubkey"] = key;
  }
  builder.plugins = {
      platform::make_sentry_plugin(crash_client(), true, false),
      platform::make_deep_link_plugin(plugin_config.value("deep-link", nlohmann::json::object())),
      platform::make_shell_plugin(shell_options(plugin_config.value("shell", nlohmann::json::object()))),
      platform::make_sql_plugin({migration_set()}),
      platform::make_http_plugin(),
      platform::make_fs_plugin(),
      platform::make_updater_plugin(plugin_config.value("updater", nlohmann::json::object())),
      platform::make_process_plugin(),
      platform::make_global_shortcut_plugin(),
      platform::make_path_plugin(),
      platform::make_app_plugin(),
      platform::make_event_plugin(),
  };
  for (auto& p : window_plugins) builder.plugins.push_back(p);
  builder.setup_steps.push_back(setup_media_keys);
  builder.exit_steps = program_exit_steps();

  // 8: build the application; 9: run its event loop.
  platform::HostOptions options;
  options.automation = has_flag(argc, argv, "--automation");
  options.developer_tools = kBuildSwitches.tools_from_environment && std::getenv("HYM_DEVTOOLS");
  if (kBuildSwitches.updater_from_environment) {
    if (const char* script = std::getenv("HYM_TEST_PAGE_SCRIPT"))
      options.test_page_scripts.push_back(read_page_script(script));
  }
  std::shared_ptr<platform::Host> app;
  try {
    app = platform::build_host(std::move(builder), std::move(context), options);
  } catch (const std::exception& e) {
    fail_startup(std::string("error while running the application: ") + e.what());
  }
  if (kBuildSwitches.crash_trigger && std::getenv("HYM_TEST_CRASH")) crash_now();
  const int code = app->run();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace hym::host
