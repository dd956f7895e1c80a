// What the main process and the crash reporter say over the local socket. Each message is a
// frame: an 8-byte header (kind, length) and the payload.
//   heartbeat   main -> reporter, empty, about once a second: the main process is alive
//   scope       main -> reporter, JSON of one scope change (scope.h)
//   crash       main -> reporter, a CrashRequest, on a connection of its own; the reporter
//               answers one byte (dump_written or dump_failed) once the dump file is complete
#pragma once

#include <cstddef>
#include <cstdint>

namespace hym::crash::wire {

enum Kind : std::uint8_t { heartbeat = 'H', scope = 'S', crash = 'C' };

struct FrameHeader {
  std::uint8_t kind;
  std::uint8_t reserved[3];
  std::uint32_t length;
};
static_assert(sizeof(FrameHeader) == 8);

inline constexpr std::uint32_t max_frame = 1 << 20;
inline constexpr std::uint32_t crash_magic = 0x43594d48;  // "HMYC"
inline constexpr char dump_written = 'D';
inline constexpr char dump_failed = 'F';

// The crashed thread's state, copied from the signal handler's arguments.
struct CrashRequest {
  std::uint32_t magic;
  std::int32_t pid, tid, signo, code;
  std::uint32_t has_fpregs;
  std::uint64_t address;
  std::uint64_t gregs[23];  // the machine context's general registers, in its own order
  std::uint8_t fpregs[512];
};

// Async-signal-safe (no allocation); false when the peer is gone.
bool send_all(int fd, const void* data, std::size_t size);
bool send_frame(int fd, Kind kind, const void* payload, std::uint32_t length);

}  // namespace hym::crash::wire
