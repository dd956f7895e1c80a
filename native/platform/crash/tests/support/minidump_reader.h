// Reads back the parts of a minidump the tests check, straight from the documented layout.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hym::crash::testing {

struct DumpThread {
  std::uint32_t tid = 0;
  std::uint64_t stack_start = 0;
  std::string stack;
  std::uint64_t rsp = 0, rip = 0;
};

struct DumpModule {
  std::uint64_t base = 0;
  std::uint32_t size = 0;
  std::string name;
  std::string cv_record;
};

struct Dump {
  std::uint32_t signature = 0, version = 0;
  std::map<std::uint32_t, std::uint32_t> stream_sizes;  // by stream type
  std::vector<DumpThread> threads;
  std::vector<DumpModule> modules;
  std::uint32_t memory_ranges = 0;
  std::uint32_t exception_tid = 0, exception_code = 0;
  std::uint64_t exception_address = 0, exception_rsp = 0;
  std::uint16_t processor_architecture = 0;
  std::uint32_t platform_id = 0;
  std::string os_version;
};

// Throws std::runtime_error when something points outside the file.
Dump read_minidump(const std::string& bytes);

}  // namespace hym::crash::testing
