// The event plugin: the page's listeners are registered here and kept by the page's bridge,
// which delivers every event the host emits to them; emit and emit_to reach every window or
// one window by label.
#include <atomic>
#include <cctype>

#include "platform/core/args.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

// Event names: letters, digits, "-", "/", ":" and "_".
std::string event_name(const Invocation& inv) {
  std::string name = arg_string(inv, "event");
  bool ok = !name.empty();
  for (unsigned char c : name) ok = ok && (std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_');
  if (!ok) throw CommandError("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  return name;
}

Json payload(const Invocation& inv) {
  return inv.args.is_object() && inv.args.contains("payload") ? inv.args["payload"] : Json(nullptr);
}

// Listeners and events live in memory: each command answers at once.
class EventPlugin : public Plugin {
 public:
  EventPlugin() : Plugin("event") {
    on_main("listen", [this](const Invocation& inv) {
      event_name(inv);
      return Json(next_id_.fetch_add(1));
    });
    on_main("unlisten", [](const Invocation& inv) {
      event_name(inv);
      return Json(nullptr);
    });
    on_main("emit", [](const Invocation& inv) {
      inv.app->emit(event_name(inv), payload(inv));
      return Json(nullptr);
    });
    on_main("emit_to", [](const Invocation& inv) {
      const std::string event = event_name(inv);
      const Json& target = arg_value(inv, "target");
      // A label, or {kind, label}; {kind: "Any"} is every window.
      if (target.is_string()) {
        inv.app->emit_to(target.get<std::string>(), event, payload(inv));
      } else if (target.is_object() && target.value("kind", "") == "Any") {
        inv.app->emit(event, payload(inv));
      } else if (target.is_object() && target.contains("label") && target["label"].is_string()) {
        inv.app->emit_to(target["label"].get<std::string>(), event, payload(inv));
      } else {
        throw CommandError("invalid args `target` for command `" + inv.command + "`: unknown event target");
      }
      return Json(nullptr);
    });
  }

 private:
  std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace

std::shared_ptr<Plugin> make_event_plugin() { return std::make_shared<EventPlugin>(); }

}  // namespace hym::platform
