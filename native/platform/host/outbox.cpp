/*
 * Posts append under the mutex, and only the first since the last flush calls schedule_; flush
 * takes the whole queue and works through it unlocked, joining neighbouring messages into one JSON
 * array.
 */
#include "platform/host/outbox.h"

namespace hym::platform {

void Outbox::post_message(nlohmann::json message) { post(Item{std::move(message), {}}); }

void Outbox::post_answer(std::function<void()> answer) { post(Item{nullptr, std::move(answer)}); }

void Outbox::post(Item item) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
    if (scheduled_) return;
    scheduled_ = true;
  }
  schedule_();
}

void Outbox::flush() {
  std::vector<Item> items;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items.swap(items_);
    scheduled_ = false;
  }
  nlohmann::json batch = nlohmann::json::array();
  auto deliver_batch = [&] {
    if (batch.empty()) return;
    deliver_(batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    batch = nlohmann::json::array();
  };
  for (Item& item : items) {
    if (!item.answer) {
      batch.push_back(std::move(item.message));
      continue;
    }
    // Messages 1 and 2, an answer, then message 3 go out as [1,2], the answer, [3].
    deliver_batch();
    item.answer();
  }
  deliver_batch();
}

}  // namespace hym::platform
