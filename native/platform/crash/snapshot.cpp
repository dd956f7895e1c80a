/*
 * Builds a picture of a crashed process from outside it, taking registers through ptrace and the
 * thread list, mappings and memory from /proc. take_snapshot records the crashed thread first,
 * stops the threads it can, reads the mappings and then the stacks, because read_stack finds a
 * stack by looking up the stack pointer in those mappings. Threads stay stopped until the snapshot
 * is complete, so their registers and stack bytes agree. Failures shorten the result instead of
 * raising an error.
 */
#include "platform/crash/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace hym::crash {
namespace {

std::vector<pid_t> thread_ids(pid_t pid) {
  std::vector<pid_t> tids;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  // If the folder cannot be opened the list stays empty, and take_snapshot then records the
  // crashed thread alone.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      // NOLINTNEXTLINE(cert-err34-c): the kernel names these folders by thread id, in digits
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') tids.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
    }
    closedir(d);
  }
  return tids;
}

// Threads stopped through ptrace for as long as this lives.
class StoppedThreads {
 public:
  bool stop(pid_t tid) {
    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) return false;
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
      ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
      return false;
    }
    int status = 0;
    // The interrupt only requests a stop; registers can be read once waitpid has reported it.
    // __WALL also covers threads cloned without SIGCHLD.
    while (waitpid(tid, &status, __WALL) < 0 && errno == EINTR) {
    }
    tids_.push_back(tid);
    return true;
  }
  ~StoppedThreads() {
    for (pid_t tid : tids_) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  }

 private:
  std::vector<pid_t> tids_;
};

std::string read_memory(int mem_fd, std::uint64_t start, std::uint64_t size) {
  std::string bytes(size, '\0');
  std::uint64_t got = 0;
  while (got < size) {
    ssize_t n = pread(mem_fd, bytes.data() + got, size - got, static_cast<off_t>(start + got));
    // An error or end of file ends the read, and the string is cut to the bytes obtained.
    if (n <= 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// From just below the stack pointer (the red zone) to the end of its mapping, capped. After a
// stack overflow the pointer lies just below the stack's mapping, which then holds the frames.
void read_stack(ThreadSnapshot& thread, const std::vector<Mapping>& maps, int mem_fd) {
  constexpr std::uint64_t overflow_reach = 64 * 1024;
  std::uint64_t sp = thread.regs.rsp;
  std::uint64_t from = sp >= 128 ? sp - 128 : 0;
  for (const auto& m : maps) {
    bool holds = sp >= m.start && sp < m.end;
    bool overflowed = sp < m.start && m.start - sp <= overflow_reach;
    if (!holds && !overflowed) continue;
    // With sp 0x7f58 in a mapping from 0x7000, from is 0x7ed8, rounded down to 0x7ed0. With sp
    // 0x6ff0 it is raised to 0x7000.
    from = std::max(from, m.start) & ~std::uint64_t{15};
    std::uint64_t to = std::min(m.end, from + max_stack_bytes);
    thread.stack_start = from;
    thread.stack = read_memory(mem_fd, from, to - from);
    return;
  }
}

}  // namespace

std::vector<Mapping> parse_maps(const std::string& text) {
  std::vector<Mapping> maps;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long long start, end, offset, inode;
    char perms[8] = {};
    unsigned dev_major, dev_minor;
    int path_at = 0;
    // NOLINTNEXTLINE(cert-err34-c): the kernel's maps line; the count of fields is checked
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu %n", &start, &end, perms, &offset, &dev_major,
                    &dev_minor, &inode, &path_at) < 7)
      continue;
    Mapping m;
    m.start = start;
    m.end = end;
    m.offset = offset;
    m.executable = perms[2] == 'x';
    // %n does not count as a field, hence the 7 above. It marks where the padding ends, so a path
    // with spaces is kept whole.
    if (path_at > 0 && static_cast<std::size_t>(path_at) <= line.size()) m.path = line.substr(path_at);
    maps.push_back(std::move(m));
  }
  return maps;
}

ProcessSnapshot take_snapshot(pid_t pid, const CrashSignal& signal) {
  ProcessSnapshot snap;
  snap.pid = pid;
  snap.signal = signal;

  // Must live past the stack reads: its destructor lets the threads run again.
  StoppedThreads stopped;
  ThreadSnapshot crashed;
  crashed.tid = signal.tid;
  crashed.regs = signal.regs;
  crashed.fpregs = signal.fpregs;
  snap.threads.push_back(crashed);
  for (pid_t tid : thread_ids(pid)) {
    // The stop comes first in the condition so that the crashed thread is held too, though its
    // registers come from the signal.
    if (!stopped.stop(tid) || tid == signal.tid) continue;
    ThreadSnapshot t;
    t.tid = tid;
    if (ptrace(PTRACE_GETREGS, tid, nullptr, &t.regs) != 0) continue;
    ptrace(PTRACE_GETFPREGS, tid, nullptr, &t.fpregs);
    snap.threads.push_back(t);
  }

  std::string base = "/proc/" + std::to_string(pid);
  std::ifstream maps_file(base + "/maps");
  snap.mappings = parse_maps({std::istreambuf_iterator<char>(maps_file), std::istreambuf_iterator<char>()});
  int mem_fd = open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem_fd >= 0) {
    for (auto& t : snap.threads) read_stack(t, snap.mappings, mem_fd);
    close(mem_fd);
  }
  return snap;
}

}  // namespace hym::crash
