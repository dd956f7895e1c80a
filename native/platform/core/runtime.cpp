#include "runtime.h"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "signal_stack.h"

namespace hym::platform {

struct Runtime::Impl {
  Impl(unsigned workers, unsigned blocking) : workers_pool(workers), blocking_pool(blocking) {}
  asio::thread_pool workers_pool;
  asio::thread_pool blocking_pool;
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(std::max(1u, workers), std::max(1u, blocking_threads))) {}

Runtime::~Runtime() { shutdown(); }

namespace {

// The pools' threads are not ours to start: each takes its signal stack with its first task.
std::function<void()> with_signal_stack(std::function<void()> task) {
  return [task = std::move(task)] {
    ensure_signal_stack();
    task();
  };
}

}  // namespace

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->workers_pool, with_signal_stack(std::move(task))); }

void Runtime::spawn_blocking(std::function<void()> task) {
  asio::post(impl_->blocking_pool, with_signal_stack(std::move(task)));
}

void Runtime::shutdown() {
  impl_->workers_pool.join();
  impl_->blocking_pool.join();
}

Runtime& Runtime::global() {
  // Blocking work (file copies, hashing, downloads) gets many threads: they mostly wait.
  static Runtime runtime(std::max(2u, std::thread::hardware_concurrency()), 64);
  return runtime;
}

}  // namespace hym::platform
