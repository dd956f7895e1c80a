/*
 * Turns a page's shell commands into processes, refusing what the scope does not allow. Both spawn
 * and execute build their SpawnSpec in spec_for, which looks up the program, judges the page's
 * arguments and settles the working folder before anything starts. After that, spawn answers with
 * the process id and reports lines and the end over the page's channel, while execute answers once
 * the program has ended. Command handlers and the exit callbacks on the children's threads share
 * children_, the ids that kill may signal, so mutex_ guards it. Separately, open checks an address
 * and passes it to the configured opener.
 */
#include "platform/plugins/shell/shell_plugin.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>

#include "platform/core/app_context.h"
#include "platform/core/args.h"
#include "platform/plugins/plugins.h"
#include "platform/plugins/shell/child_process.h"

namespace hym::platform {
namespace {

// Links with target "_blank" to web, mail and phone addresses open in the system's handler
// instead of navigating the app's page.
const char* kLinkScript = R"JS((function () {
  document.addEventListener("click", function (event) {
    if (event.defaultPrevented) return;
    var node = event.target;
    var link = node && node.closest ? node.closest("a") : null;
    if (!link || link.target !== "_blank") return;
    var href = link.href || "";
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    event.preventDefault();
    window.__HYM_IPC__.invoke("plugin:shell|open", { path: href }).catch(function (e) {
      console.error("[shell] open failed:", e);
    });
  });
})();)JS";

// Only web, mail and phone addresses reach the system's handler: a file path or another
// scheme could start a local program.
bool openable_address(const std::string& address) {
  // The cast matters: where char is signed, UTF-8 bytes above 0x7f would be negative and count as
  // control characters.
  for (char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  for (const char* prefix : {"http://", "https://"}) {
    std::string p = prefix;
    if (address.rfind(p, 0) == 0) return address.size() > p.size() && address[p.size()] != '/';
  }
  for (const char* prefix : {"mailto:", "tel:"}) {
    std::string p = prefix;
    if (address.rfind(p, 0) == 0) return address.size() > p.size();
  }
  return false;
}

// Compares whole path components rather than characters, so /data/app2 is not inside /data/app. A
// folder counts as inside itself. Callers pass canonical paths, because ".." and symbolic links
// are not resolved here.
bool inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A root with a trailing slash ends in an empty component that the path need not match:
  // /data/app/ iterates as "/", "data", "app" and "".
  return root_end == root.end() || (std::next(root_end) == root.end() && root_end->empty());
}

// A child works in one of the application's data folders (or below one), and never in one
// where the page can write files: a program that reads a configuration file from its working
// folder would take the page's.
std::filesystem::path working_folder(const Invocation& inv, const std::string& requested) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Resolves links and ".." and fails for a folder that does not exist, so the checks below judge
  // the real place, and that resolved path is what the child gets.
  fs::path folder = fs::canonical(requested, ec);
  if (ec) throw CommandError("working folder " + requested + ": " + ec.message());
  const AppPaths& paths = inv.app->paths();
  bool in_data_folders = false;
  for (const fs::path& root : {paths.app_local_data, paths.app_data, paths.app_cache}) {
    if (root.empty()) continue;
    // The weak form accepts a root that has not been created yet; one that cannot be resolved
    // simply does not count as a match.
    const fs::path base = fs::weakly_canonical(root, ec);
    if (!ec && inside(folder, base)) in_data_folders = true;
  }
  if (!in_data_folders) {
    throw CommandError("working folder not allowed outside the application's data folders: " + requested);
  }
  // The rule is asked about a file in the folder, not the folder itself; "config" is only a probe
  // and is not created here.
  if (!inv.app->context().acl.check_fs_write(folder / "config", paths)) {
    throw CommandError("working folder not allowed where the page can write files: " + requested);
  }
  return folder;
}

class ShellPlugin : public Plugin {
 public:
  explicit ShellPlugin(ShellOptions options) : Plugin("shell"), options_(std::move(options)) {
    on("spawn", [this](const Invocation& inv) { return spawn(inv); });
    on("execute", [this](const Invocation& inv) { return execute(inv); });
    on("kill", [this](const Invocation& inv) { return kill(inv); });
    on("open", [this](const Invocation& inv) { return open(inv); });
  }

  // With opening off the script must stay out of the page, or it would stop a link's normal
  // navigation only for open to refuse it.
  std::vector<std::string> page_scripts() const override {
    return options_.open ? std::vector<std::string>{kLinkScript} : std::vector<std::string>{};
  }

 private:
  SpawnSpec spec_for(const Invocation& inv) {
    std::string name = arg_string(inv, "program");
    auto program = options_.lookup(inv, name);
    if (!program) throw CommandError("program not allowed on the configured shell scope: " + name);
    SpawnSpec spec;
    spec.program = program->command;
    spec.args = arg_optional_string_list(inv, "args").value_or(std::vector<std::string>{});
    if (!program->any_args && !spec.args.empty()) {
      throw CommandError("program not allowed on the configured shell scope: " + name);
    }
    if (auto refused = inv.app->context().acl.refused_argument(*program, spec.args, inv.app->paths())) {
      throw CommandError("argument not allowed for " + name + ": " + *refused);
    }
    // Put in front only after the page's arguments were judged, so the host's own are not measured
    // against those rules. Leading "-P x" and a page's "-u" give "-P x -u".
    spec.args.insert(spec.args.begin(), program->leading_args.begin(), program->leading_args.end());
    // Options that are absent or not an object are ignored. A null or empty env passes, since it
    // changes nothing; a string or a filled object is refused.
    if (auto it = inv.args.find("options"); it != inv.args.end() && it->is_object()) {
      // The child inherits the application's environment unchanged: a variable such as
      // LD_PRELOAD from the page would run code of its choosing inside the child.
      if (auto env = it->find("env"); env != it->end() && !env->is_null() && !(env->is_object() && env->empty())) {
        throw CommandError("the environment of a program cannot be set");
      }
      if (auto cwd = it->find("cwd"); cwd != it->end() && !cwd->is_null()) {
        if (!cwd->is_string()) {
          throw CommandError("invalid args `cwd` for command `" + inv.command +
                             "`: invalid type: " + json_type_name(*cwd) + ", expected a string");
        }
        spec.cwd = working_folder(inv, cwd->get<std::string>());
      }
    }
    // Else the program's working folder, or its own folder: neither one the page can write.
    if (!spec.cwd && !program->working_folder.empty()) {
      std::error_code made;
      std::filesystem::create_directories(program->working_folder, made);
      if (made) throw CommandError("working folder " + program->working_folder.string() + ": " + made.message());
      spec.cwd = program->working_folder;
    }
    if (!spec.cwd) spec.cwd = program->command.parent_path();
    return spec;
  }

  Json spawn(const Invocation& inv) {
    SpawnSpec spec = spec_for(inv);
    auto channel = arg_channel(inv, "onEvent");
    // The lock is held across the start so the exit of a very short program cannot be
    // recorded before the program itself.
    auto started = std::make_shared<pid_t>(0);
    // The exit callback reads the id through the shared started, as it exists only once
    // spawn_child returns. Without this lock it could erase 0 and leave the ended child's id in
    // the set. If spawn_child throws, nothing has been recorded.
    std::lock_guard<std::mutex> lock(mutex_);
    pid_t pid = spawn_child(
        spec, ChildCallbacks{[channel](OutputStream stream, std::string line) {
                               send(*channel, {{"event", stream == OutputStream::stdout_stream ? "Stdout" : "Stderr"},
                                               {"payload", line}});
                             },
                             [this, channel, started](ExitStatus status) {
                               {
                                 // This block closes before the send, so a slow channel does not
                                 // hold up kill or another spawn.
                                 std::lock_guard<std::mutex> lock(mutex_);
                                 children_.erase(*started);
                               }
                               send(*channel, {{"event", "Terminated"},
                                               {"payload",
                                                {{"code", status.code ? Json(*status.code) : Json()},
                                                 {"signal", status.signal ? Json(*status.signal) : Json()}}}});
                             }});
    *started = pid;
    children_.insert(pid);
    return pid;
  }

  static void send(Channel& channel, const Json& message) {
    try {
      channel.send(message);
    } catch (const std::exception&) {
      // The page went away; the program still runs to its end.
    }
  }

  // Blocks the calling thread until the program has ended. The child's id does not enter
  // children_, so kill does not reach it.
  Json execute(const Invocation& inv) {
    Completed done = run_child(spec_for(inv));
    return {{"code", done.status.code ? Json(*done.status.code) : Json()},
            {"signal", done.status.signal ? Json(*done.status.signal) : Json()},
            {"stdout", done.stdout_text},
            {"stderr", done.stderr_text}};
  }

  // An id outside the set answers null just like a successful kill, so a page that kills a program
  // just as it ends gets no error.
  Json kill(const Invocation& inv) {
    std::string cmd = arg_string(inv, "cmd");
    if (cmd != "killChild") throw CommandError("unknown shell command: " + cmd);
    const Json& pid_value = arg_value(inv, "pid");
    if (!pid_value.is_number_integer()) {
      throw CommandError("invalid args `pid` for command `" + inv.command +
                         "`: invalid type: " + json_type_name(pid_value) + ", expected u32");
    }
    pid_t pid = pid_value.get<pid_t>();
    // Held across the lookup and the signal, so the exit callback cannot take the id out in
    // between.
    std::lock_guard<std::mutex> lock(mutex_);
    // Only children this plugin started and that still run: never another process.
    if (!children_.count(pid)) return nullptr;
    kill_process_group(pid);
    return nullptr;
  }

  // Answers once the opener is started, without reporting what it does with the address. The
  // address is one argument and, having passed the prefix check, cannot begin with a dash and be
  // read as an option.
  Json open(const Invocation& inv) {
    if (!options_.open) throw CommandError("opening addresses is not allowed by the shell configuration");
    std::string address = arg_string(inv, "path");
    if (inv.args.contains("with") && !inv.args["with"].is_null()) {
      throw CommandError("only the system's default handler may open addresses");
    }
    if (!openable_address(address)) throw CommandError("address not allowed to be opened: " + address);
    start_detached(options_.opener, {address});
    return nullptr;
  }

  ShellOptions options_;
  std::mutex mutex_;
  std::set<pid_t> children_;
};

}  // namespace

std::optional<ShellProgram> capability_shell_program(const Invocation& inv, const std::string& name) {
  return inv.app->context().acl.shell_program(name, inv.app->paths());
}

std::string default_opener() { return "xdg-open"; }

std::shared_ptr<Plugin> make_shell_plugin(ShellOptions options) {
  return std::make_shared<ShellPlugin>(std::move(options));
}

ShellOptions shell_options(const Json& config) {
  ShellOptions options;
  // A config that is not an object leaves opening off, as does an object without the key.
  options.open = config.is_object() && config.value("open", false);
  options.opener = default_opener();
  return options;
}

std::shared_ptr<Plugin> make_shell_plugin(const Json& config) { return make_shell_plugin(shell_options(config)); }

}  // namespace hym::platform
