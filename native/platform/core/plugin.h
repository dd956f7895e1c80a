// A host plugin: a name, commands reached as "plugin:<name>|<command>", an optional
// setup step and optional scripts injected into every page.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_handle.h"
#include "ipc.h"

namespace hym::platform {

class Plugin {
 public:
  // Runs on the blocking pool; the returned value resolves the call, a thrown CommandError
  // (or any std::exception) rejects it with its message.
  using SyncHandler = std::function<Json(const Invocation&)>;
  // Takes the call and must answer through inv.responder, now or later, from any thread. It
  // runs on the host's UI thread whichever transport brought the call, so it must not block:
  // blocking work goes to the runtime. A thrown std::exception rejects the call.
  using AsyncHandler = std::function<void(Invocation)>;

  explicit Plugin(std::string name) : name_(std::move(name)) {}
  virtual ~Plugin() = default;

  const std::string& name() const { return name_; }
  // Called once after every plugin is registered and before the event loop runs.
  virtual void setup(const std::shared_ptr<AppHandle>& app) {}
  // Scripts injected at document start into every page of the app.
  virtual std::vector<std::string> page_scripts() const { return {}; }

  // Runs a command of this plugin; false when the plugin has no such command.
  bool dispatch(const std::string& command, Invocation inv) const;

 protected:
  void on(const std::string& command, SyncHandler handler);
  // For a command that only reads what the host holds in memory: it answers at once on the
  // thread that brought the call, with no trip through the blocking pool.
  void on_main(const std::string& command, SyncHandler handler);
  void on_async(const std::string& command, AsyncHandler handler);

 private:
  struct Entry {
    SyncHandler sync;
    AsyncHandler async;
    bool at_once = false;
  };
  std::string name_;
  std::map<std::string, Entry> commands_;
};

}  // namespace hym::platform
