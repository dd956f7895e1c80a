// Crash reporting at start-up: the crash-report client and the out-of-process minidump reporter.
#pragma once

#include <memory>
#include <string>

namespace hym::crash {
class Client;
}

namespace hym::host {

// Starts the client with the build's endpoint; a malformed endpoint ends start-up with
// "invalid value for DSN" and exit code 101. In the second copy (started with
// "--crash-reporter-server=<socket>") this runs the dump server and never returns.
void start_crash_reporting(const std::string& release, int argc, char** argv);
// The client that start-up created (disabled when no endpoint is configured).
std::shared_ptr<crash::Client> crash_client();
// Test builds only: a real crash of the main process.
[[noreturn]] void crash_now();

}  // namespace hym::host
