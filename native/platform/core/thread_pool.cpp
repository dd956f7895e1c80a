/*
 * Runs posted tasks on threads that are started on demand, up to a limit. post queues a task, then
 * starts a thread or wakes a waiting one; work is the loop those threads run; join lets them empty
 * the queue and end. The queue, thread list and counters are guarded by one mutex. Each thread
 * shares ownership of the state, so it outlives the pool if need be.
 */
#include "thread_pool.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "signal_stack.h"

namespace hym::platform {

struct ThreadPool::State {
  State(std::size_t max, std::string name) : max_threads(max), thread_name(std::move(name)) {}
  const std::size_t max_threads;
  const std::string thread_name;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::vector<std::thread> threads;
  std::size_t idle = 0;
  bool stopping = false;
};

ThreadPool::ThreadPool(std::size_t max_threads, std::string thread_name)
    : state_(std::make_shared<State>(std::max<std::size_t>(1, max_threads), std::move(thread_name))) {}

ThreadPool::~ThreadPool() { join(); }

void ThreadPool::post(std::function<void()> task) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.stopping) return;
  s.tasks.push_back(std::move(task));
  // Idle threads take queued tasks one each; only work beyond them needs a new thread.
  if (s.tasks.size() > s.idle && s.threads.size() < s.max_threads) {
    // With two idle threads, a second queued task gives 2 > 2, so one is woken; a third gives 3 >
    // 2 and starts a thread.
    s.threads.push_back(start_thread([state = state_] { work(state); }));
    // Linux allows 15 characters plus the terminating NUL.
    if (!s.thread_name.empty())
      pthread_setname_np(s.threads.back().native_handle(), s.thread_name.substr(0, 15).c_str());
  } else {
    s.wake.notify_one();
  }
}

void ThreadPool::join() {
  State& s = *state_;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
    // Taken out so that joining happens without the mutex, which the threads need to finish. A
    // second join finds an empty list.
    threads.swap(s.threads);
  }
  s.wake.notify_all();
  for (std::thread& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // it cannot wait for itself; it holds the state until it ends
    } else {
      t.join();
    }
  }
}

std::size_t ThreadPool::started_threads() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->threads.size();
}

void ThreadPool::work(const std::shared_ptr<State>& state) {
  State& s = *state;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    if (s.tasks.empty()) {
      // Checked only once the queue is empty, so tasks queued before join still run.
      if (s.stopping) return;
      ++s.idle;
      s.wake.wait(lock, [&] { return s.stopping || !s.tasks.empty(); });
      --s.idle;
      continue;
    }
    std::function<void()> task = std::move(s.tasks.front());
    s.tasks.pop_front();
    lock.unlock();
    // Runs unlocked so that other threads can take work and the task itself may call post.
    task();
    task = nullptr;  // its captures are released outside the lock
    lock.lock();
  }
}

}  // namespace hym::platform
