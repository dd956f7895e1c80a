#include "host/crash_setup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <variant>

#include "host/build_switches.h"
#include "platform/crash/client.h"
#include "platform/crash/reporter.h"

namespace hym::host {
namespace {

struct CrashState {
  std::shared_ptr<crash::Client> client;
  // The reporter's handle, or the error its start gave; both live until the process ends.
  std::optional<std::variant<crash::ReporterHandle, std::string>> reporter;
};

CrashState& state() {
  static auto* s = new CrashState();  // never released: lives until the process ends
  return *s;
}

}  // namespace

void start_crash_reporting(const std::string& release, int argc, char** argv) {
  crash::ClientOptions options;
  options.release = release;
  // A test build may take the endpoint from the environment, so a test can receive what
  // start-up sends.
  std::string dsn = kBuildSwitches.crash_dsn;
  if (kBuildSwitches.dsn_from_environment) {
    const char* configured = std::getenv("HYM_TEST_CRASH_DSN");
    dsn = configured ? configured : "";
  }
  try {
    state().client = crash::Client::init(dsn, options);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::fflush(stderr);
    std::_Exit(101);
  }
  // The second copy runs its dump server inside this call and ends the process there.
  // Reaching the second copy happens beside start-up; a failure there is told the same way.
  auto report = [](const std::string& error) {
    std::fprintf(stderr, "crash reporter not started, going on without native crash dumps: %s\n", error.c_str());
  };
  state().reporter.emplace(crash::start_minidump_reporter(state().client, argc, argv, report));
  if (auto* error = std::get_if<std::string>(&*state().reporter)) report(*error);
}

std::shared_ptr<crash::Client> crash_client() { return state().client; }

void crash_now() {
  std::raise(SIGSEGV);
  std::abort();
}

}  // namespace hym::host
