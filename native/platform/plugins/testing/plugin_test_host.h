// A stand-in application for plugin tests, without a window: a synthetic context of its own
// (no application's values), its folders lie in a fresh temporary folder, it records emitted events and channel
// messages, answers calls through a recording responder and runs blocking work on a real runtime.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/app_context.h"
#include "platform/core/app_handle.h"
#include "platform/core/plugin.h"
#include "platform/core/runtime.h"

namespace hym::testing {

using platform::Json;

// Waits on a condition under the host's lock; bounded so a broken test fails instead of hanging.
class Signal {
 public:
  void notify(const std::function<void()>& change) {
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
  Json value;                        // the resolved value, or the rejection message as a string
  std::optional<std::string> bytes;  // set when the command answered raw bytes

  // The rejection message (or the value as JSON text).
  std::string message() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
  // The rejection message; empty for a resolved answer.
  std::string error() const { return ok ? std::string() : message(); }
  // The raw bytes of the answer; empty when it answered none.
  std::string data() const { return bytes.value_or(std::string()); }
};

class RecordingResponder : public platform::Responder {
 public:
  explicit RecordingResponder(std::shared_ptr<Signal> signal) : signal_(std::move(signal)) {}
  void resolve(Json value) override { settle(Answer{true, std::move(value), std::nullopt}); }
  void resolve_bytes(std::string bytes) override { settle(Answer{true, nullptr, std::move(bytes)}); }
  void reject(std::string message) override { settle(Answer{false, Json(std::move(message)), std::nullopt}); }
  // Waits for the answer; a missing answer fails with a clear message.
  Answer wait() {
    if (!signal_->wait([this] { return answer_.has_value(); })) return Answer{false, "no answer in time", std::nullopt};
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

// Records what a plugin sends on a channel; a test reads the messages back by the channel's id.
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

// The stand-in's context: a made-up identity and small scopes that the plugin tests name.
inline platform::AppContext test_context() {
  static const platform::EmbeddedAssetsData no_files{};
  static const std::uint8_t icon[platform::kWindowIconBytes] = {};
  platform::AppConfig config;
  config.product_name = "Test Host";
  config.version = "0.9.0";
  config.identifier = "org.example.test-host";
  config.windows = {platform::WindowConfig{}};
  platform::CapabilityTable capability;
  const std::vector<std::string> folders = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"};
  for (const std::string& folder : folders) {
    capability.fs_scope.push_back(folder);
    capability.fs_scope.push_back(folder + "/**");
  }
  capability.asset_scope = {"$APPDATA/**", "$APPLOCALDATA/**"};
  capability.http_scope = {"http://127.0.0.1:54321/**", "https://*.example.org/**", "https://www.example.com/**"};
  capability.shell_scope = {{"ffmpeg", "$APPLOCALDATA/bin/ffmpeg", true}};
  capability.fs_write_guard = {"$APPLOCALDATA/bin"};  // as the application guards its tools
  platform::PackageInfo package{config.product_name, platform::SemVer::parse(config.version), "tests",
                                "a stand-in application", "test-host"};
  return platform::AppContext{std::move(config),
                              std::move(package),
                              platform::EmbeddedAssets(&no_files),
                              icon,
                              platform::PermissionAuthority(std::move(capability)),
                              "http://127.0.0.1:54321"};
}

// The folders of stand-in applications that still exist. The last owner of an application
// may be a task on one of its own threads, which the test program's end does not wait for:
// whatever is left when the program ends is removed then.
class TemporaryRoots {
 public:
  static TemporaryRoots& instance() {
    // Never destroyed: a late owner on another thread may still reach it while the program ends.
    static TemporaryRoots* roots = [] {
      auto* created = new TemporaryRoots();
      std::atexit([] { instance().remove_left_over(); });
      return created;
    }();
    return *roots;
  }
  void add(const std::filesystem::path& root) {
    std::lock_guard<std::mutex> lock(mutex_);
    roots_.push_back(root);
  }
  void remove(const std::filesystem::path& root) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::lock_guard<std::mutex> lock(mutex_);
    roots_.erase(std::remove(roots_.begin(), roots_.end(), root), roots_.end());
  }
  void remove_left_over() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& root : roots_) {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
    roots_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;
};

class TestApp : public platform::AppHandle, public std::enable_shared_from_this<TestApp> {
 public:
  // One emitted event: the window it was meant for ("*" for every window), its name and payload.
  struct Emitted {
    std::string target, event;
    Json payload;
  };

  TestApp() : root_(make_root()), context_(test_context()), runtime_(2, 4) {
    const std::string& id = context_.config.identifier;
    paths_.home = root_ / "home";
    paths_.app_data = root_ / "data" / id;
    paths_.app_local_data = root_ / "data" / id;
    paths_.app_config = root_ / "config" / id;
    paths_.app_cache = root_ / "cache" / id;
    paths_.app_log = root_ / "state" / id / "logs";
    paths_.download = paths_.home / "Downloads";
    paths_.document = paths_.home / "Documents";
    paths_.desktop = paths_.home / "Desktop";
    paths_.picture = paths_.home / "Pictures";
    paths_.audio = paths_.home / "Music";
    paths_.video = paths_.home / "Videos";
    paths_.temp = root_ / "tmp";
    paths_.resource = root_ / "resource";
    std::filesystem::create_directories(paths_.home);
    std::filesystem::create_directories(paths_.app_local_data);
    std::filesystem::create_directories(paths_.temp);
  }
  ~TestApp() override {
    runtime_.shutdown();
    TemporaryRoots::instance().remove(root_);
  }

  void emit(const std::string& event, const Json& payload) override { record("*", event, payload); }
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    record(label, event, payload);
  }
  std::shared_ptr<platform::Channel> channel(const std::string&, std::uint64_t id) override {
    std::lock_guard<std::mutex> lock(channels_mutex_);
    auto& c = channels_[id];
    if (!c) c = std::make_shared<RecordingChannel>(id, signal_);
    return c;
  }
  const platform::AppPaths& paths() const override { return paths_; }
  const platform::AppContext& context() const override { return context_; }
  platform::Runtime& runtime() override { return runtime_; }
  void run_on_main(std::function<void()> fn) override { fn(); }
  void exit(int code) override { exit_code = code; }
  void restart() override { restarted = true; }

  std::shared_ptr<RecordingChannel> recording_channel(std::uint64_t id) {
    return std::static_pointer_cast<RecordingChannel>(channel("main", id));
  }
  // Every emitted event with the window it was meant for.
  std::vector<Emitted> emitted() {
    std::lock_guard<std::mutex> lock(signal_->mutex());
    return emitted_;
  }
  // The emitted events as (name, payload).
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard<std::mutex> lock(signal_->mutex());
    return event_pairs();
  }
  bool wait_events(const std::function<bool(const std::vector<std::pair<std::string, Json>>&)>& ready,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return signal_->wait([&] { return ready(event_pairs()); }, limit);
  }

  // Starts "plugin:<name>|<command>" and returns the responder to wait on.
  std::shared_ptr<RecordingResponder> call(const platform::Plugin& plugin, const std::string& command,
                                           Json args = Json::object(), std::shared_ptr<std::string> body = nullptr) {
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
  // Calls "plugin:<name>|<command>" and waits for its answer.
  Answer call_wait(const platform::Plugin& plugin, const std::string& command, Json args = Json::object(),
                   std::shared_ptr<std::string> body = nullptr) {
    return call(plugin, command, std::move(args), std::move(body))->wait();
  }

  platform::AppPaths& mutable_paths() { return paths_; }
  const std::filesystem::path& root() const { return root_; }

  std::optional<int> exit_code;
  bool restarted = false;

 private:
  static std::filesystem::path make_root() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hym-plugin-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    TemporaryRoots::instance().add(tmpl);
    return tmpl;
  }
  void record(const std::string& target, const std::string& event, const Json& payload) {
    signal_->notify([&] { emitted_.push_back({target, event, payload}); });
  }
  // Under the signal's lock.
  std::vector<std::pair<std::string, Json>> event_pairs() const {
    std::vector<std::pair<std::string, Json>> out;
    out.reserve(emitted_.size());
    for (const Emitted& e : emitted_) out.emplace_back(e.event, e.payload);
    return out;
  }

  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  std::filesystem::path root_;
  platform::AppContext context_;
  platform::Runtime runtime_;
  platform::AppPaths paths_;
  std::mutex channels_mutex_;
  std::map<std::uint64_t, std::shared_ptr<platform::Channel>> channels_;
  std::vector<Emitted> emitted_;
};

}  // namespace hym::testing
