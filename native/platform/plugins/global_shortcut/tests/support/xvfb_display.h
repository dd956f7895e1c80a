// A private Xvfb server for tests of global shortcuts, and key presses sent to it with
// xdotool. Tests skip when either program is missing.
#pragma once

#include <fcntl.h>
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
    // NOLINTNEXTLINE(cert-env33-c): the test's own fixed commands
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0) return;
    // A display number of this process's own, so tests running side by side never share one.
    for (int attempt = 0; attempt < 20 && name_.empty(); ++attempt)
      start(":" + std::to_string(300 + (::getpid() * 7 + attempt) % 5000));
    if (name_.empty()) return;
    previous_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", name_.c_str(), 1);
  }
  ~XvfbDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!name_.empty()) {
      if (previous_.empty())
        ::unsetenv("DISPLAY");
      else
        ::setenv("DISPLAY", previous_.c_str(), 1);
    }
  }
  // Starts Xvfb on that display and waits until it takes connections (or has ended, when
  // the number is taken).
  void start(const std::string& display) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    name_ = display;
    for (int i = 0; i < 400; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
      if (xdotool("getmouselocation >/dev/null 2>&1")) {
        pid_ = pid;
        return;
      }
      ::usleep(25 * 1000);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    name_.clear();
  }

  bool ready() const { return !name_.empty(); }
  // xdotool arguments, e.g. "key XF86AudioPlay" or "keydown XF86AudioNext".
  bool xdotool(const std::string& args) const {
    // NOLINTNEXTLINE(cert-env33-c): the test's own keys
    return std::system(("DISPLAY=" + name_ + " xdotool " + args).c_str()) == 0;
  }

 private:
  pid_t pid_ = -1;
  std::string name_, previous_;
};

}  // namespace hym::testing
