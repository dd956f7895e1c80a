// The modules that the program carries in its own file (webview_module.c), and the writing of
// such bytes into a file.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

extern "C" const unsigned char hym_webview_module_begin[];
extern "C" const unsigned char hym_webview_module_end[];
extern "C" const unsigned char hym_gio_types_module_begin[];
extern "C" const unsigned char hym_gio_types_module_end[];

namespace hym::platform {

// Writes [at, end) whole; false with errno set when it could not.
inline bool write_carried(int fd, const unsigned char* at, const unsigned char* end) {
  while (at < end) {
    const ssize_t n = ::write(fd, at, static_cast<std::size_t>(end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
  }
  return true;
}

}  // namespace hym::platform
