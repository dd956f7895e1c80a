/*
 * Decodes a minidump held in memory into a Dump. read_minidump() takes the signature, version,
 * stream count and directory offset from the header, then walks the directory and decodes the
 * stream types it knows. Each read goes through Reader, which checks the range against the buffer
 * and throws, so a truncated dump ends in an exception.
 */
#include "support/minidump_reader.h"

#include <cstring>
#include <stdexcept>

namespace hym::crash::testing {
namespace {

struct Reader {
  const std::string& b;
  template <class T>
  T at(std::uint64_t offset) const {
    // The 64-bit offset keeps a 32-bit position plus a small field offset from wrapping before
    // this comparison.
    if (offset + sizeof(T) > b.size()) throw std::runtime_error("read past the end of the dump");
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
  }
  std::string bytes(std::uint64_t offset, std::uint64_t size) const {
    if (offset + size > b.size()) throw std::runtime_error("range past the end of the dump");
    return b.substr(offset, size);
  }
  std::string utf16_ascii(std::uint32_t rva) const {
    // The prefix counts bytes, not characters: a length of 6 at rva 100 reads units at 104, 106
    // and 108 and gives three characters. Each unit is cut to its low byte, so only ASCII
    // survives.
    auto length = at<std::uint32_t>(rva);
    std::string out;
    for (std::uint32_t i = 0; i < length; i += 2) out += static_cast<char>(at<std::uint16_t>(rva + 4 + i));
    return out;
  }
};

// Places of Rsp and Rip in the x64 CONTEXT record; dumps of another architecture would need other
// offsets.
constexpr std::uint32_t rsp_offset = 0x98, rip_offset = 0xf8;

}  // namespace

Dump read_minidump(const std::string& bytes) {
  Reader r{bytes};
  Dump d;
  d.signature = r.at<std::uint32_t>(0);
  d.version = r.at<std::uint32_t>(4);
  auto count = r.at<std::uint32_t>(8);
  auto dir = r.at<std::uint32_t>(12);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t e = dir + i * 12ull;
    auto type = r.at<std::uint32_t>(e), size = r.at<std::uint32_t>(e + 4), rva = r.at<std::uint32_t>(e + 8);
    // The copy is discarded: the call is here for its range check, which also covers stream types
    // not decoded below.
    r.bytes(rva, size);
    d.stream_sizes[type] = size;
    if (type == 3) {  // thread list
      auto n = r.at<std::uint32_t>(rva);
      for (std::uint32_t t = 0; t < n; ++t) {
        // Entries are 48 bytes after a 4-byte count, so thread 1 starts at rva + 52.
        std::uint64_t th = rva + 4 + t * 48ull;
        DumpThread thread;
        thread.tid = r.at<std::uint32_t>(th);
        thread.stack_start = r.at<std::uint64_t>(th + 24);
        thread.stack = r.bytes(r.at<std::uint32_t>(th + 36), r.at<std::uint32_t>(th + 32));
        auto ctx = r.at<std::uint32_t>(th + 44);
        thread.rsp = r.at<std::uint64_t>(ctx + rsp_offset);
        thread.rip = r.at<std::uint64_t>(ctx + rip_offset);
        d.threads.push_back(thread);
      }
    } else if (type == 4) {  // module list
      auto n = r.at<std::uint32_t>(rva);
      for (std::uint32_t m = 0; m < n; ++m) {
        std::uint64_t mo = rva + 4 + m * 108ull;
        DumpModule module;
        module.base = r.at<std::uint64_t>(mo);
        module.size = r.at<std::uint32_t>(mo + 8);
        module.name = r.utf16_ascii(r.at<std::uint32_t>(mo + 20));
        module.cv_record = r.bytes(r.at<std::uint32_t>(mo + 80), r.at<std::uint32_t>(mo + 76));
        d.modules.push_back(module);
      }
    } else if (type == 5) {  // memory list
      d.memory_ranges = r.at<std::uint32_t>(rva);
    } else if (type == 6) {  // exception
      d.exception_tid = r.at<std::uint32_t>(rva);
      d.exception_code = r.at<std::uint32_t>(rva + 8);
      d.exception_address = r.at<std::uint64_t>(rva + 24);
      // The crashed thread's context is reached through its own rva here, independently of the
      // thread list.
      d.exception_rsp = r.at<std::uint64_t>(r.at<std::uint32_t>(rva + 164) + rsp_offset);
    } else if (type == 7) {  // system info
      d.processor_architecture = r.at<std::uint16_t>(rva);
      d.platform_id = r.at<std::uint32_t>(rva + 20);
      d.os_version = r.utf16_ascii(r.at<std::uint32_t>(rva + 24));
    }
  }
  return d;
}

}  // namespace hym::crash::testing
