// A web view for tests of the generic host: the thread that made it is the "UI thread", and
// work posted to it runs when that thread calls pump(). It shows nothing and runs no script.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/host/webview_backend.h"

namespace hym::testing {

class ManualBackend : public platform::WebViewBackend {
 public:
  void invoke_on_main(std::function<void()> fn) override {
    if (std::this_thread::get_id() == main_) return fn();
    post_to_main(std::move(fn));
  }
  void post_to_main(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  void prepare(platform::Host&) override {}
  void open(platform::Host&) override {}
  void evaluate_script(const std::string&) override {}
  int run_loop() override { return 0; }
  void quit(int) override {}
  void* native_window() override { return nullptr; }
  void* native_view() override { return nullptr; }

  // Runs posted work on this thread until done() holds.
  void pump(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

 private:
  const std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace hym::testing
