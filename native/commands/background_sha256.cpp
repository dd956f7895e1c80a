/*
 * Digests a stream on a worker thread. update copies bytes into a block, hand_over queues the full
 * block under the mutex, and run digests the blocks in order outside the lock, then returns the
 * emptied ones for reuse. finish_hex queues the partial last block and joins the thread before it
 * touches the digest.
 */
#include "commands/background_sha256.h"

#include <algorithm>
#include <utility>

namespace hym::commands {
namespace {

// Bytes are handed over in blocks of this size, and at most so many blocks wait: a writer
// faster than the digest waits for it, with a bounded amount of memory.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kWaitingBlocks = 8;

}  // namespace

BackgroundSha256::BackgroundSha256() : worker_([this] { run(); }) { filling_.reserve(kBlockBytes); }

BackgroundSha256::~BackgroundSha256() {
  // After finish_hex the thread is already joined and nothing is left to stop.
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    waiting_.clear();
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void BackgroundSha256::update(const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t taken = std::min(size, kBlockBytes - filling_.size());
    filling_.insert(filling_.end(), data, data + taken);
    data += taken;
    size -= taken;
    if (filling_.size() == kBlockBytes) hand_over();
  }
}

void BackgroundSha256::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kWaitingBlocks; });
  waiting_.push_back(std::move(filling_));
  if (spare_.empty()) {
    filling_ = std::vector<char>();
    filling_.reserve(kBlockBytes);
  } else {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
}

std::string BackgroundSha256::finish_hex() {
  if (!filling_.empty()) hand_over();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
  return digest_.finish_hex();
}

void BackgroundSha256::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !waiting_.empty() || closing_; });
    // Closing alone does not end the thread: blocks queued before finish_hex set the flag are
    // digested first.
    if (waiting_.empty()) return;
    std::vector<char> block = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    digest_.update(block.data(), block.size());
    // Clearing keeps the capacity, so the writer can refill the block without a new allocation.
    block.clear();
    lock.lock();
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace hym::commands
