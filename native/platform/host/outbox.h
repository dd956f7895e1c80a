// The one ordered queue of everything that goes to the page: events, channel messages and
// the answers of calls on either transport. Whatever is posted before an answer reaches the
// page before it, so every progress message arrives before its call's answer.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hym::platform {

class Outbox {
 public:
  // schedule: asks for one flush() on the UI thread; called once per batch of posts.
  // deliver: hands the page one batch of messages (a JSON array) on the UI thread.
  Outbox(std::function<void()> schedule, std::function<void(const std::string& batch)> deliver)
      : schedule_(std::move(schedule)), deliver_(std::move(deliver)) {}

  // Any thread. An event ({"k":"e"}) or a channel message ({"k":"c"}).
  void post_message(nlohmann::json message);
  // Any thread. Runs on the UI thread after every message posted before it was delivered.
  void post_answer(std::function<void()> answer);
  // UI thread: delivers what is queued, in order.
  void flush();

 private:
  struct Item {
    nlohmann::json message;  // when answer is empty
    std::function<void()> answer;
  };
  void post(Item item);

  std::function<void()> schedule_;
  std::function<void(const std::string&)> deliver_;
  std::mutex mutex_;
  std::vector<Item> items_;
  bool scheduled_ = false;
};

}  // namespace hym::platform
