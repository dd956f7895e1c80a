// The out-of-process minidump reporter.
//
// The program starts a second copy of itself, "/proc/self/exe --crash-reporter-server=<socket>",
// which runs the dump server. The main process keeps it alive with a heartbeat, mirrors its
// client's breadcrumbs and tags into it, and installs crash signal handlers (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, on an alternate stack) that ask it for a dump and wait for the file
// before the signal takes its default action. Dumps go to "Crashes" of the temporary folder
// ($TMPDIR, else /tmp) as <uuid>.dmp.
//
//   auto reporter = hym::crash::start_minidump_reporter(client, argc, argv, on_failure);
//   // in the second copy this call does not return: it ends the process with exit code 0
//   if (auto* error = std::get_if<std::string>(&reporter)) { /* go on without native dumps */ }
//   // else on_failure may still tell, from another thread, that the second copy was not reached
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace hym::crash {

class Client;

// Keep it for the life of the process; dropping it removes the handlers and lets the
// reporter stop.
class ReporterHandle {
 public:
  struct State;
  explicit ReporterHandle(std::shared_ptr<State> state);
  ReporterHandle(ReporterHandle&&) noexcept;
  ReporterHandle& operator=(ReporterHandle&&) = delete;
  ~ReporterHandle();

  pid_t server_pid() const;
  // Waits until the second copy is reached; empty then, else why it could not be.
  std::string wait_connected() const;
  const std::filesystem::path& socket_path() const;

 private:
  std::shared_ptr<State> state_;
};

inline constexpr const char* reporter_argument = "--crash-reporter-server";

// Called on the reporter's thread when the second copy cannot be reached after all.
using OnReporterFailure = std::function<void(const std::string& error)>;

// Starts the second copy and installs the handlers; the connection to it is made on a thread
// of its own, so the caller goes on at once. The error answered is one found before that.
std::variant<ReporterHandle, std::string> start_minidump_reporter(std::shared_ptr<Client> client, int argc, char** argv,
                                                                  OnReporterFailure on_failure = {});

// "Crashes" of the temporary folder.
std::filesystem::path crash_dir();

}  // namespace hym::crash
