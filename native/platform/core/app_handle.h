// What plugins and commands may ask of the running application.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ipc.h"
#include "paths.h"

namespace hym::platform {

struct AppContext;
class Runtime;

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Events to the page's listeners: every window, or one window by label.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual void emit_to(const std::string& window_label, const std::string& event, const Json& payload) = 0;
  // The page's channel with this number, in the given window.
  virtual std::shared_ptr<Channel> channel(const std::string& window_label, std::uint64_t id) = 0;
  virtual const AppPaths& paths() const = 0;
  virtual const AppContext& context() const = 0;
  virtual Runtime& runtime() = 0;
  // Runs a function on the main (UI) thread.
  virtual void run_on_main(std::function<void()> fn) = 0;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

}  // namespace hym::platform
