// Writes a process snapshot in the minidump format (x86-64): header, stream directory,
// thread list (contexts and stack memory), memory list, module list, exception and system
// information streams, and the process id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/crash/snapshot.h"

namespace hym::crash {

namespace minidump {
inline constexpr std::uint32_t signature = 0x504d444d;  // "MDMP"
inline constexpr std::uint32_t version = 0xa793;
enum Stream : std::uint32_t {
  thread_list = 3,
  module_list = 4,
  memory_list = 5,
  exception = 6,
  system_info = 7,
  misc_info = 15,  // the process id
};
inline constexpr std::uint32_t context_amd64_size = 1232;
}  // namespace minidump

// The bytes of the file.
std::string encode_minidump(const ProcessSnapshot& snapshot);

// Writes the file completely (through a temporary name) before it appears; throws std::runtime_error.
void write_minidump(const std::filesystem::path& file, const ProcessSnapshot& snapshot);

}  // namespace hym::crash
