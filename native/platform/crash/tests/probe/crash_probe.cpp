// A program with a crash trigger, driven by the reporter tests through its environment
// (the second copy gets exactly one argument, so modes cannot travel on the command line):
//   HYM_PROBE_DSN   endpoint for the client (empty: disabled)
//   HYM_PROBE_MODE  "exit" (default), "segv", "abort", "thread-segv", "overflow", or a stack
//                   overflow off the main thread: "thread-overflow" (a thread of ours) or
//                   "pool-overflow" (a task of the runtime's blocking pool); "early-segv"
//                   crashes before the reporter has been reached
// Prints "reporter-error: <text>" or "server-pid: <pid>" before acting.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/core/runtime.h"
#include "platform/core/signal_stack.h"
#include "platform/crash/client.h"
#include "platform/crash/reporter.h"

namespace {

// Takes the text's address, so the compiler keeps the text in one piece in its frame.
[[gnu::noinline]] void store_through_null(const volatile char* text) {
  volatile int* nowhere = nullptr;
  *nowhere = text[0];  // NOLINT(bugprone-signed-char-misuse,cert-str34-c): any value; the store crashes
}

// The tests look for this text in the crashed thread's recorded stack. The crash happens in a
// call, so the text lies in a frame above the stack pointer: a leaf function may keep its
// locals below it, where the dump does not look.
[[gnu::noinline]] void crash_with_marker() {
  volatile char marker[32];
  const char text[] = "HYM-STACK-MARKER-5f3a9c";
  for (std::size_t i = 0; i < sizeof text; ++i) marker[i] = text[i];
  store_through_null(marker);
  marker[0] = 0;
}

volatile bool keep_going = true;

// Runs out of stack: the handler then runs on its alternate stack.
[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return keep_going ? recurse(depth + 1) + frame[0] : 0;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
  hym::crash::ClientOptions options;
  options.release = "hymnarion-desktop@0.20.2";
  auto client = hym::crash::Client::init(env("HYM_PROBE_DSN"), options);
  auto reporter = hym::crash::start_minidump_reporter(client, argc, argv);
  std::string mode = env("HYM_PROBE_MODE");
  if (auto* error = std::get_if<std::string>(&reporter)) {
    std::printf("reporter-error: %s\n", error->c_str());
  } else {
    auto& handle = std::get<hym::crash::ReporterHandle>(reporter);
    const pid_t server = handle.server_pid();
    const std::string late_error = mode == "early-segv" ? std::string() : handle.wait_connected();
    if (late_error.empty())
      std::printf("server-pid: %d\n", server);
    else
      std::printf("reporter-error: %s\n", late_error.c_str());
  }
  std::fflush(stdout);
  if (mode == "early-segv") crash_with_marker();

  client->set_tag("probe", "yes");
  client->add_breadcrumb({{"category", "probe"}, {"message", "before the crash"}});

  if (mode == "segv") crash_with_marker();
  if (mode == "abort") std::abort();
  if (mode == "overflow") return recurse(0);
  if (mode == "thread-segv") std::thread(crash_with_marker).join();
  if (mode == "thread-overflow") hym::platform::start_thread([] { recurse(0); }).join();
  if (mode == "pool-overflow") {
    hym::platform::Runtime::global().spawn_blocking([] { recurse(0); });
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 0;
}
