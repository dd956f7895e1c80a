// The process plugin: ending and restarting the program.
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

// Both commands hand over to the application object; a null answer follows if that call returns.
class ProcessPlugin : public Plugin {
 public:
  ProcessPlugin() : Plugin("process") {
    on("exit", [](const Invocation& inv) {
      int code = 0;
      // A call without a code, or with arguments that are no object, exits with 0. A code that is
      // present must be an integer: null, "1" and 1.5 are refused before anything ends.
      if (inv.args.is_object() && inv.args.contains("code")) {
        const Json& c = inv.args["code"];
        if (!c.is_number_integer()) {
          throw CommandError("invalid args `code` for command `" + inv.command + "`: expected an integer");
        }
        code = c.get<int>();
      }
      inv.app->exit(code);
      return Json(nullptr);
    });
    on("restart", [](const Invocation& inv) {
      inv.app->restart();
      return Json(nullptr);
    });
  }
};

}  // namespace

std::shared_ptr<Plugin> make_process_plugin() { return std::make_shared<ProcessPlugin>(); }

}  // namespace hym::platform
