// Waiting, in a test, for a process that this test program started through another one.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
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

// A shell program that starts `sleep 600`, which writes its own number into `pid_file` (moved
// into place whole), and then becomes a program that never waits. A parent that waits (a
// shell's `wait`, or its wait for the `mv`) could reap the started one between the kills of
// their group, and its end would never come back to the test.
inline std::string orphan_starting_script(const std::filesystem::path& pid_file) {
  const std::string written = pid_file.string() + ".new";
  return "sh -c \"echo \\$\\$ > '" + written + "' && mv '" + written + "' '" + pid_file.string() +
         "' && exec sleep 600\" &\nexec sleep 600\n";
}

}  // namespace hym::testing
