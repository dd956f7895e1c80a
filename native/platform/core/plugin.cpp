/*
 * Keeps command handlers by name and runs them in one of three ways. Async and at-once handlers
 * run on the thread that calls dispatch, while other sync handlers are queued on the blocking
 * pool. Registering a name again replaces its entry.
 */
#include "plugin.h"

#include "runtime.h"

namespace hym::platform {

void Plugin::on(const std::string& command, SyncHandler handler) { commands_[command] = Entry{std::move(handler), {}}; }

void Plugin::on_main(const std::string& command, SyncHandler handler) {
  commands_[command] = Entry{std::move(handler), {}, true};
}

void Plugin::on_async(const std::string& command, AsyncHandler handler) {
  commands_[command] = Entry{{}, std::move(handler)};
}

bool Plugin::dispatch(const std::string& command, Invocation inv) const {
  auto it = commands_.find(command);
  if (it == commands_.end()) return false;
  if (it->second.async) {
    // An async handler runs on the UI thread: an exception must become the call's rejection,
    // never leave through the loop's C frames.
    auto responder = inv.responder;
    try {
      // inv is moved away here, so a rejection needs the responder copied beforehand.
      it->second.async(std::move(inv));
    } catch (const std::exception& e) {
      responder->reject(e.what());
    }
    return true;
  }
  auto answer = [](const SyncHandler& handler, const Invocation& inv) {
    try {
      inv.responder->resolve(handler(inv));
    } catch (const std::exception& e) {
      inv.responder->reject(e.what());
    }
  };
  if (it->second.at_once) {
    answer(it->second.sync, inv);
    return true;
  }
  // The queued task owns a copy of the handler and does not refer into commands_ after dispatch
  // returns.
  SyncHandler handler = it->second.sync;
  // Chosen before inv is moved into the task.
  Runtime& rt = inv.app ? inv.app->runtime() : Runtime::global();
  rt.spawn_blocking([answer, handler, inv = std::move(inv)] { answer(handler, inv); });
  return true;
}

}  // namespace hym::platform
