// A private Xvfb server for tests of global shortcuts, and key presses sent to it with
// xdotool. Tests skip when either program is missing.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace hym::testing {

class XvfbDisplay {
 public:
  XvfbDisplay() {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[32] = {0};
    ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    if (got <= 0) return;
    name_ = ":" + std::string(buffer, static_cast<std::size_t>(got));
    while (!name_.empty() && (name_.back() == '\n' || name_.back() == ' ')) name_.pop_back();
    previous_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", name_.c_str(), 1);
    // Busy machines may take a moment before the server takes connections.
    for (int i = 0; i < 200 && !xdotool("getmouselocation >/dev/null 2>&1"); ++i) ::usleep(50 * 1000);
  }
  ~XvfbDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!name_.empty()) {
      if (previous_.empty()) ::unsetenv("DISPLAY");
      else ::setenv("DISPLAY", previous_.c_str(), 1);
    }
  }
  bool ready() const { return !name_.empty(); }
  // xdotool arguments, e.g. "key XF86AudioPlay" or "keydown XF86AudioNext".
  bool xdotool(const std::string& args) const {
    return std::system(("DISPLAY=" + name_ + " xdotool " + args).c_str()) == 0;
  }

 private:
  pid_t pid_ = -1;
  std::string name_, previous_;
};

}  // namespace hym::testing
