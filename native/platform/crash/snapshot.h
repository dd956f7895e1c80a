// What a minidump records of a crashed process: its threads (registers, stack memory),
// its mappings, and the signal. Taken from outside the process while its threads are stopped.
#pragma once

#include <sys/types.h>
#include <sys/user.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hym::crash {

struct Mapping {
  std::uint64_t start = 0, end = 0, offset = 0;
  bool executable = false;
  std::string path;  // empty for anonymous memory
};

struct ThreadSnapshot {
  pid_t tid = 0;
  user_regs_struct regs{};
  user_fpregs_struct fpregs{};
  std::uint64_t stack_start = 0;
  std::string stack;  // bytes from stack_start
};

struct CrashSignal {
  pid_t tid = 0;  // the thread that received it
  int signo = 0;
  int code = 0;
  std::uint64_t address = 0;
  user_regs_struct regs{};  // at the moment of the signal
  user_fpregs_struct fpregs{};
};

struct ProcessSnapshot {
  pid_t pid = 0;
  CrashSignal signal;
  std::vector<ThreadSnapshot> threads;  // the crashed thread first
  std::vector<Mapping> mappings;
};

// Stops every thread of pid, records them, resumes them. The crashed thread's registers are
// the ones of the signal, not of its handler. Without permission to stop threads only the
// crashed thread is recorded.
ProcessSnapshot take_snapshot(pid_t pid, const CrashSignal& signal);

std::vector<Mapping> parse_maps(const std::string& text);

// Longest stack recorded per thread.
inline constexpr std::uint64_t max_stack_bytes = 256 * 1024;

}  // namespace hym::crash
