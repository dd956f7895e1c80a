// Waiting, in a test, for a process that this test program started through another one.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

namespace hym::testing {

// Waits for an orphan to come back to this program and end; answers the signal that ended it
// (0 for an exit). Until its parent is gone it is not this program's to wait for.
inline std::optional<int> wait_for_end(pid_t pid) {
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (got < 0 && errno != ECHILD) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  return std::nullopt;
}

}  // namespace hym::testing
