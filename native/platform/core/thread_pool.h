// A pool of threads that are started as work arrives, up to a limit, and then stay for the
// next task. A program that never needs its sixty-fourth blocking thread never starts it, and
// start-up does not wait for threads nobody uses yet.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace hym::platform {

class ThreadPool {
 public:
  // With one thread it runs its tasks in the order they were posted. Its threads carry the name
  // given (cut to the system's 15 characters).
  explicit ThreadPool(std::size_t max_threads, std::string thread_name = {});
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues the task; a new thread starts when every running one is busy and the limit allows.
  // After join() tasks are dropped.
  void post(std::function<void()> task);
  // Runs what is queued to its end and stops the threads. Called from one of the pool's own
  // tasks (the last owner of the pool let go there), that thread ends after its task.
  void join();

  std::size_t started_threads() const;

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;  // shared with the threads, which may outlive a join from within
};

}  // namespace hym::platform
