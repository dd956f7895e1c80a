// SHA-256 of a stream, digested on a thread of its own: the writer hands its bytes over and goes
// on, so digesting a download costs it a copy instead of the digest's own time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/sha256.h"

namespace hym::commands {

class BackgroundSha256 {
 public:
  BackgroundSha256();
  // Stops the thread; the bytes still waiting are dropped with the unfinished digest.
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  void update(const char* data, std::size_t size);
  // The digest of every byte given, once the thread has digested them all. Call once.
  std::string finish_hex();

 private:
  void run();
  void hand_over();

  Sha256 digest_;  // the thread's alone until it has ended
  std::vector<char> filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> waiting_;
  std::vector<std::vector<char>> spare_;
  bool closing_ = false;
  std::thread worker_;  // last: started once the members it uses exist
};

}  // namespace hym::commands
