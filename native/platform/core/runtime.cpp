#include "runtime.h"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace hym::platform {

struct Runtime::Impl {
  Impl(unsigned workers, unsigned blocking) : workers_pool(workers), blocking_pool(blocking) {}
  asio::thread_pool workers_pool;
  asio::thread_pool blocking_pool;
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(std::max(1u, workers), std::max(1u, blocking_threads))) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->workers_pool, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> task) { asio::post(impl_->blocking_pool, std::move(task)); }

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
