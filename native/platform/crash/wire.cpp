/*
 * Writes frames to a socket: send_frame() sends the header, then any payload, through send_all(),
 * which continues after partial writes.
 */
#include "platform/crash/wire.h"

#include <sys/socket.h>

#include <cerrno>

namespace hym::crash::wire {

bool send_all(int fd, const void* data, std::size_t size) {
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
    ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_frame(int fd, Kind kind, const void* payload, std::uint32_t length) {
  FrameHeader header{kind, {0, 0, 0}, length};
  return send_all(fd, &header, sizeof header) && (length == 0 || send_all(fd, payload, length));
}

}  // namespace hym::crash::wire
