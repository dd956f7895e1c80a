// A stack of its own for the crash handler on every thread of ours. After a stack overflow
// the thread's own stack has no room left for a signal frame, and without an alternate
// stack the kernel ends the process at once: no handler runs and no dump is written.
#pragma once

#include <thread>
#include <utility>

namespace hym::platform {

// Gives the calling thread an alternate signal stack, once per thread; it is released when
// the thread ends. Cheap to call again.
void ensure_signal_stack();

// A thread whose body runs with an alternate signal stack.
template <typename Fn>
std::thread start_thread(Fn&& fn) {
  return std::thread([fn = std::forward<Fn>(fn)]() mutable {
    ensure_signal_stack();
    fn();
  });
}

}  // namespace hym::platform
