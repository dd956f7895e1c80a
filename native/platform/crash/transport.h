// Sends envelopes to the endpoint from a worker thread, in order, one at a time.
// Bodies are never logged.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/crash/dsn.h"

namespace hym::crash {

class Transport {
 public:
  struct Settings {
    bool accept_invalid_certs = false;
    bool debug = false;  // one status line per send on the error stream
  };

  Transport(Dsn dsn, std::string client_name, Settings settings);
  ~Transport();  // drops what is still queued
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Queues one envelope; dropped when the queue is full (the endpoint is not keeping up).
  void enqueue(std::string envelope);
  // Waits until everything queued so far has been sent or failed; false on time-out.
  bool flush(std::chrono::milliseconds timeout);

  static constexpr std::size_t max_queued = 64;

 private:
  void work();
  void post(const std::string& body);

  Dsn dsn_;
  std::string auth_;
  Settings settings_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::string> queue_;
  bool busy_ = false, stopping_ = false;
  std::thread worker_;
};

}  // namespace hym::crash
