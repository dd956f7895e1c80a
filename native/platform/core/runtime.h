// The async runtime: worker threads for command tasks and a separate pool for blocking work
// (file operations, hashing, decompression).
#pragma once

#include <functional>
#include <memory>

namespace hym::platform {

class Runtime {
 public:
  Runtime(unsigned workers, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);
  // Waits for queued tasks and stops the threads.
  void shutdown();

  static Runtime& global();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hym::platform
