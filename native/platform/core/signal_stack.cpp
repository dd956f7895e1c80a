#include "signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace hym::platform {
namespace {

// Room for the crash handler, which allocates nothing and keeps its request on this stack.
constexpr std::size_t kMinimumSize = 64 * 1024;

class SignalStack {
 public:
  SignalStack() {
    const long system = sysconf(_SC_SIGSTKSZ);
    size_ = std::max<std::size_t>(kMinimumSize, system > 0 ? static_cast<std::size_t>(system) : 0);
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size_;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, size_);
      return;
    }
    memory_ = memory;
  }
  ~SignalStack() {
    if (!memory_) return;
    stack_t current{};
    // Another owner may have put a stack of its own in place since; only ours is taken away.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      if (sigaltstack(&off, nullptr) != 0) return;  // still in use: leave the memory mapped
    }
    munmap(memory_, size_);
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

void ensure_signal_stack() { thread_local SignalStack stack; }

}  // namespace hym::platform
