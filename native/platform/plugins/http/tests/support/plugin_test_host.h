// A stand-in application for plugin tests: records emitted events and channel messages,
// answers calls through a recording responder, runs blocking work on a real runtime.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/app_context.h"
#include "platform/core/app_handle.h"
#include "platform/core/plugin.h"
#include "platform/core/runtime.h"

namespace hym::testing {

using platform::Json;

// Waits on a condition under the host's lock; bounded so a broken test fails instead of hanging.
class Signal {
 public:
  void notify(std::function<void()> change) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change();
    }
    cv_.notify_all();
  }
  bool wait(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, ready);
  }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

struct Answer {
  bool ok = false;
  bool bytes = false;
  Json value;         // resolved JSON, or the rejection message as a string
  std::string data;   // resolved bytes
  std::string message() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

class RecordingResponder : public platform::Responder {
 public:
  explicit RecordingResponder(std::shared_ptr<Signal> signal) : signal_(std::move(signal)) {}
  void resolve(Json value) override { settle(Answer{true, false, std::move(value), {}}); }
  void resolve_bytes(std::string bytes) override { settle(Answer{true, true, nullptr, std::move(bytes)}); }
  void reject(std::string message) override { settle(Answer{false, false, std::move(message), {}}); }
  // Waits for the answer; a missing answer fails with a clear message.
  Answer wait() {
    if (!signal_->wait([this] { return answer_.has_value(); })) return Answer{false, false, "no answer in time", {}};
    std::lock_guard<std::mutex> lock(signal_->mutex());
    return *answer_;
  }
  bool answered() {
    std::lock_guard<std::mutex> lock(signal_->mutex());
    return answer_.has_value();
  }

 private:
  void settle(Answer a) {
    signal_->notify([&] {
      if (!answer_) answer_ = std::move(a);
    });
  }
  std::shared_ptr<Signal> signal_;
  std::optional<Answer> answer_;
};

class RecordingChannel : public platform::Channel {
 public:
  RecordingChannel(std::uint64_t id, std::shared_ptr<Signal> signal) : id_(id), signal_(std::move(signal)) {}
  void send(const Json& message) override {
    std::string text = message.dump();  // fails like the real transport on text that is not UTF-8
    signal_->notify([&] { messages_.push_back(Json::parse(text)); });
  }
  std::uint64_t id() const override { return id_; }
  std::vector<Json> messages() {
    std::lock_guard<std::mutex> lock(signal_->mutex());
    return messages_;
  }
  bool wait_for(const std::function<bool(const std::vector<Json>&)>& ready) {
    return signal_->wait([&] { return ready(messages_); });
  }

 private:
  std::uint64_t id_;
  std::shared_ptr<Signal> signal_;
  std::vector<Json> messages_;
};

class TestApp : public platform::AppHandle, public std::enable_shared_from_this<TestApp> {
 public:
  TestApp() : runtime_(2, 4), context_(config::build_app_context(config::EmbeddedAssets(nullptr))) {
    root_ = std::filesystem::temp_directory_path() / ("hym-plugin-test-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(counter()++));
    std::filesystem::create_directories(root_);
    paths_.app_data = paths_.app_local_data = root_ / "data";
    paths_.app_config = root_ / "config";
    paths_.app_cache = root_ / "cache";
    paths_.app_log = root_ / "log";
    paths_.temp = root_ / "tmp";
    paths_.home = root_;
    std::filesystem::create_directories(paths_.app_local_data);
    std::filesystem::create_directories(paths_.temp);
  }
  ~TestApp() override {
    runtime_.shutdown();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void emit(const std::string& event, const Json& payload) override {
    signal_->notify([&] { events_.push_back({event, payload}); });
  }
  void emit_to(const std::string&, const std::string& event, const Json& payload) override { emit(event, payload); }
  std::shared_ptr<platform::Channel> channel(const std::string&, std::uint64_t id) override {
    std::lock_guard<std::mutex> lock(channels_mutex_);
    auto& c = channels_[id];
    if (!c) c = std::make_shared<RecordingChannel>(id, signal_);
    return c;
  }
  const platform::AppPaths& paths() const override { return paths_; }
  const config::AppContext& context() const override { return context_; }
  platform::Runtime& runtime() override { return runtime_; }
  void run_on_main(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  void restart() override {}

  std::shared_ptr<RecordingChannel> recording_channel(std::uint64_t id) {
    return std::static_pointer_cast<RecordingChannel>(channel("main", id));
  }
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard<std::mutex> lock(signal_->mutex());
    return events_;
  }
  bool wait_events(const std::function<bool(const std::vector<std::pair<std::string, Json>>&)>& ready,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return signal_->wait([&] { return ready(events_); }, limit);
  }

  // Calls "plugin:<name>|<command>" and returns the responder to wait on.
  std::shared_ptr<RecordingResponder> call(const platform::Plugin& plugin, const std::string& command, Json args,
                                           std::shared_ptr<std::string> body = nullptr) {
    auto responder = std::make_shared<RecordingResponder>(signal_);
    platform::Invocation inv;
    inv.command = "plugin:" + plugin.name() + "|" + command;
    inv.args = std::move(args);
    inv.body = std::move(body);
    inv.window_label = "main";
    inv.url = "app://localhost/";
    inv.responder = responder;
    inv.app = shared_from_this();
    if (!plugin.dispatch(command, std::move(inv))) responder->reject("Command " + command + " not found");
    return responder;
  }
  Answer call_wait(const platform::Plugin& plugin, const std::string& command, Json args,
                   std::shared_ptr<std::string> body = nullptr) {
    return call(plugin, command, std::move(args), std::move(body))->wait();
  }

  platform::AppPaths& mutable_paths() { return paths_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  platform::Runtime runtime_;
  config::AppContext context_;
  platform::AppPaths paths_;
  std::filesystem::path root_;
  std::mutex channels_mutex_;
  std::map<std::uint64_t, std::shared_ptr<platform::Channel>> channels_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace hym::testing
