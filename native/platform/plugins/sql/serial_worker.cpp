/*
 * Runs posted tasks one at a time on a single thread. The queue is shared by pointer, so the loop
 * can go on using it after the worker object is gone.
 */
#include "serial_worker.h"

#include <pthread.h>

#include "platform/core/signal_stack.h"

namespace hym::platform::sql {

SerialWorker::SerialWorker(std::string thread_name) : queue_(std::make_shared<Queue>()) {
  thread_ = platform::start_thread([queue = queue_] { loop(queue); });
  // Linux limits thread names to 15 characters plus the terminator.
  pthread_setname_np(thread_.native_handle(), thread_name.substr(0, 15).c_str());
}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard<std::mutex> lock(queue_->mu);
    queue_->stopping = true;
  }
  queue_->cv.notify_one();
  // A task may destroy the worker from its own thread, which cannot join itself.
  if (std::this_thread::get_id() == thread_.get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SerialWorker::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(queue_->mu);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->cv.notify_one();
}

void SerialWorker::loop(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(queue->mu);
      queue->cv.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
      // Stopping ends the loop only once the queue is empty.
      if (queue->tasks.empty()) return;
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    task();
  }
}

}  // namespace hym::platform::sql
