#include "runtime.h"

#include <algorithm>
#include <thread>

#include "thread_pool.h"

namespace hym::platform {

struct Runtime::Impl {
  Impl(unsigned workers, unsigned blocking) : workers_pool(workers), blocking_pool(blocking) {}
  ThreadPool workers_pool;
  ThreadPool blocking_pool;
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(std::max(1u, workers), std::max(1u, blocking_threads))) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { impl_->workers_pool.post(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> task) { impl_->blocking_pool.post(std::move(task)); }

void Runtime::shutdown() {
  impl_->workers_pool.join();
  impl_->blocking_pool.join();
}

Runtime& Runtime::global() {
  // Blocking work (file copies, hashing, downloads) may take many threads: they mostly wait.
  // Threads start when work needs them.
  static Runtime runtime(std::max(2u, std::thread::hardware_concurrency()), 64);
  return runtime;
}

}  // namespace hym::platform
