// Runs plugin commands in tests without a window: an application handle whose folders lie in
// a fresh temporary folder, and a call that waits for the command's answer.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "platform/core/app_handle.h"
#include "platform/core/plugin.h"
#include "platform/core/runtime.h"

namespace hym::testing {

using platform::Json;

// What a command answered, in one of three forms: a value, raw bytes with a null value, or a
// rejection whose message sits in value.
struct Answer {
  bool ok = false;
  Json value;                        // the resolved value, or the rejection message
  std::optional<std::string> bytes;  // set when the command answered raw bytes
  // The get<std::string>() relies on reject() storing a string; the ok check keeps it from running
  // on a resolved value of another type.
  std::string error() const { return ok ? std::string() : value.get<std::string>(); }
};

class FakeApp : public platform::AppHandle {
 public:
  // Every path lies below root_, so tests neither see nor change the user's real folders. Only
  // home is created here; a test makes the others it needs.
  FakeApp()
      : root_(make_root()),
        context_{config::AppConfig{}, config::PackageInfo{"Hymnarion", config::SemVer::parse("0.20.2"), "", "", ""},
                 config::EmbeddedAssets(nullptr), nullptr, config::PermissionAuthority("http://127.0.0.1:54321"),
                 "http://127.0.0.1:54321"},
        runtime_(2, 4) {
    context_.config.product_name = "Hymnarion";
    context_.config.version = "0.20.2";
    context_.config.identifier = "com.hymnarion.app";
    const std::string id = "com.hymnarion.app";
    paths_.home = root_ / "home";
    paths_.app_data = root_ / "data" / id;
    // The same folder as app_data, so a file written through one is visible through the other.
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
  }
  ~FakeApp() override {
    // Shut the runtime down before removing the folder its tasks may be using. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    runtime_.shutdown();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::filesystem::path& root() const { return root_; }
  platform::AppPaths& mutable_paths() { return paths_; }

  void emit(const std::string& event, const Json& payload) override { record("*", event, payload); }
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    record(label, event, payload);
  }
  // Channels record what the plugin sends; a test reads them back by id.
  class RecordingChannel : public platform::Channel {
   public:
    explicit RecordingChannel(std::uint64_t id) : id_(id) {}
    void send(const Json& message) override {
      // A plugin may send from its own thread while the test reads, as a watcher does.
      std::lock_guard<std::mutex> lock(mu_);
      messages_.push_back(message);
    }
    std::uint64_t id() const override { return id_; }
    // Returns a copy taken under the lock, so the caller can loop over it while more messages
    // arrive.
    std::vector<Json> messages() {
      std::lock_guard<std::mutex> lock(mu_);
      return messages_;
    }

   private:
    std::uint64_t id_;
    std::mutex mu_;
    std::vector<Json> messages_;
  };
  // Creates the channel on first request and returns the same one afterwards, whichever side asks
  // first. The window label is ignored, so equal ids share one channel across windows.
  std::shared_ptr<platform::Channel> channel(const std::string&, std::uint64_t id) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto& slot = channels_[id];
    if (!slot) slot = std::make_shared<RecordingChannel>(id);
    return slot;
  }
  // The cast holds because channel() is the only place that fills channels_, and it stores
  // RecordingChannel objects. It takes mu_ itself, so mu_ must not be held here: std::mutex is not
  // recursive.
  std::shared_ptr<RecordingChannel> recorded_channel(std::uint64_t id) {
    return std::static_pointer_cast<RecordingChannel>(channel("main", id));
  }
  const platform::AppPaths& paths() const override { return paths_; }
  const config::AppContext& context() const override { return context_; }
  platform::Runtime& runtime() override { return runtime_; }
  // Runs fn at once on the calling thread, since tests have no main loop; fn has finished when
  // this returns.
  void run_on_main(std::function<void()> fn) override { fn(); }
  // Exit and restart are only noted for the test to check; the process keeps running.
  void exit(int code) override { exit_code = code; }
  void restart() override { restarted = true; }

  struct Emitted { std::string target, event; Json payload; };
  std::vector<Emitted> emitted() {
    std::lock_guard<std::mutex> lock(mu_);
    return emitted_;
  }
  std::optional<int> exit_code;
  bool restarted = false;

 private:
  static std::filesystem::path make_root() {
    // mkdtemp replaces the X characters in place, hence a writable string, and creates the folder
    // under a name not yet taken.
    std::string tmpl = (std::filesystem::temp_directory_path() / "hym-plugin-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
  }
  // Broadcasts arrive with the target "*", events for one window with its label.
  void record(const std::string& target, const std::string& event, const Json& payload) {
    std::lock_guard<std::mutex> lock(mu_);
    emitted_.push_back({target, event, payload});
  }

  std::filesystem::path root_;
  platform::AppPaths paths_;
  config::AppContext context_;
  platform::Runtime runtime_;
  std::mutex mu_;
  std::vector<Emitted> emitted_;
  std::map<std::uint64_t, std::shared_ptr<platform::Channel>> channels_;
};

// Turns the responder's callbacks into a future, so a test can wait for an answer given on another
// thread.
class CapturingResponder : public platform::Responder {
 public:
  // Call once for each responder: a second get_future() on the same promise throws.
  std::future<Answer> future() { return promise_.get_future(); }
  void resolve(Json value) override { settle({true, std::move(value), std::nullopt}); }
  void resolve_bytes(std::string bytes) override { settle({true, nullptr, std::move(bytes)}); }
  void reject(std::string message) override { settle({false, Json(std::move(message)), std::nullopt}); }

 private:
  void settle(Answer a) {
    std::lock_guard<std::mutex> lock(mu_);
    // The first answer wins. Setting a promise twice would throw, so later answers are dropped;
    // the lock covers two threads answering together.
    if (done_) return;
    done_ = true;
    promise_.set_value(std::move(a));
  }
  std::mutex mu_;
  bool done_ = false;
  std::promise<Answer> promise_;
};

// Starts "plugin:<name>|<command>" and answers a future of its result.
inline std::future<Answer> start_call(const platform::Plugin& plugin, const std::shared_ptr<FakeApp>& app,
                                      const std::string& command, Json args = Json::object(),
                                      std::shared_ptr<std::string> body = nullptr) {
  auto responder = std::make_shared<CapturingResponder>();
  auto future = responder->future();
  platform::Invocation inv;
  inv.command = "plugin:" + plugin.name() + "|" + command;
  inv.args = std::move(args);
  inv.body = std::move(body);
  inv.window_label = "main";
  inv.url = "app://localhost/index.html";
  inv.responder = responder;
  inv.app = app;
  // An unknown command is rejected here, so the future still gets an answer. The responder stays
  // usable after the move because inv holds only a shared copy of the pointer.
  if (!plugin.dispatch(command, std::move(inv))) responder->reject("Command " + command + " not found");
  return future;
}

inline Answer call(const platform::Plugin& plugin, const std::shared_ptr<FakeApp>& app, const std::string& command,
                   Json args = Json::object(), std::shared_ptr<std::string> body = nullptr) {
  // Blocks with no time limit. If the command drops its responder unanswered, get() throws a
  // broken promise error instead of waiting.
  return start_call(plugin, app, command, std::move(args), std::move(body)).get();
}

}  // namespace hym::testing
