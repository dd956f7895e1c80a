// A seeded fuzz of the IPC entry: random page calls (every plugin command and application
// command the page may call, names that almost match, large strings, deep and wide values,
// malformed text) go through Host::receive_message and the binary transport's
// Host::receive_binary_call, into the router, the capability check, the plugins' and the
// commands' argument readers, as a hostile page would send them. Built with the sanitizers
// (CMakeLists.txt), so a memory fault or undefined behaviour ends the run with a report. Every
// call must be answered. With a display the window plugins act on a real window and web view
// (no page is loaded in it); without one they answer that there is no window.
//
// ipc_fuzz <seed>:<calls> ...
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "config/assets.h"
#include "host/dispatch.h"
#include "platform/host/host.h"
#include "platform/plugins/plugins.h"
#include "platform/plugins/shell/shell_plugin.h"
#include "platform/webview/gtk_window.h"
#include "testing/manual_backend.h"

namespace hym::platform {
namespace {

namespace fs = std::filesystem;
using testing::ManualBackend;

struct Counter {
  std::mutex mutex;
  std::size_t answered = 0;
  void one() {
    std::lock_guard<std::mutex> lock(mutex);
    ++answered;
  }
  std::size_t value() {
    std::lock_guard<std::mutex> lock(mutex);
    return answered;
  }
};

class CountingScriptReply : public ScriptReply {
 public:
  explicit CountingScriptReply(Counter& c) : counter_(c) {}
  void send(const std::string&) override { counter_.one(); }

 private:
  Counter& counter_;
};

class CountingBinaryReply : public BinaryReply {
 public:
  explicit CountingBinaryReply(Counter& c) : counter_(c) {}
  void send(int, const std::string&, std::string) override { counter_.one(); }
  void send_file(const std::string&, std::shared_ptr<OpenFile>) override { counter_.one(); }

 private:
  Counter& counter_;
};

// The argument keys the plugins and the commands read, and a few they do not.
const std::vector<std::string> kKeys = {
    "args",     "breadcrumb",   "cmd",     "code",   "data",     "db",      "desktop",   "directory",
    "envelope", "event",        "ext",     "label",  "len",      "method",  "offset",    "onEvent",
    "path",     "paths",        "payload", "pid",    "program",  "query",   "rid",       "target",
    "url",      "values",       "version", "whence", "with",     "options", "from",      "to",
    "handler",  "clientConfig", "headers", "body",   "encoding", "mode",    "recursive", "",
    "destPath", "onProgress",   "x",       "y",
};

// The manual loop, with a real window holding a web view when there is a display: what the
// window and webview plugins query and bring forward.
class WindowBackend : public ManualBackend {
 public:
  explicit WindowBackend(bool display) {
    if (!display) return;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
  }
  ~WindowBackend() override {
    if (window_) gtk_widget_destroy(window_);
  }
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;
  void* native_window() override { return window_; }
  void* native_view() override { return view_; }

  // Hands the toolkit what the window's calls queued, as the program's loop would.
  void run_toolkit() {
    if (!window_) return;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

 private:
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
};

class Generator {
 public:
  Generator(std::uint64_t seed, const std::vector<std::string>& commands) : rng_(seed), commands_(commands) {}

  std::size_t below(std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_) : 0; }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  std::string command() {
    const std::size_t kind = below(20);
    if (kind < 15) return commands_[below(commands_.size())];
    std::string name = commands_[below(commands_.size())];
    switch (kind) {
      case 15: return name.substr(0, below(name.size() + 1));  // cut short: "plugin:s", "plugin:sql|"…
      case 16: return name + std::string(1 + below(3), "| \0x"[below(4)]);
      case 17: return "plugin:" + text(below(40));
      case 18: return text(below(64));
      default: return "plugin:" + commands_[below(commands_.size())].substr(7) + "|" + text(8);
    }
  }

  // Text of `length` bytes: printable, path and address pieces, escapes and raw bytes.
  std::string text(std::size_t length) {
    static const std::vector<std::string> pieces = {
        "$APPDATA",
        "$APPLOCALDATA",
        "$APPCONFIG",
        "$HOME",
        "/",
        "..",
        "../../",
        "~",
        "\\",
        "%2e",
        "%00",
        "*",
        "**",
        "https://",
        "http://127.0.0.1:1/",
        "file:///etc/passwd",
        "__CHANNEL__:",
        "sqlite:",
        "yt-dlp",
        "ffmpeg",
        "-o",
        "-i",
        "\"",
        "\\u0000",
        "é",
        "\xff\xfe",
        "\xe2\x82",
        "{",
        "[",
        "}",
        "]",
        "SELECT 1",
        "'",
        ";",
        "\n",
    };
    std::string out;
    while (out.size() < length) {
      if (chance(30)) {
        out += pieces[below(pieces.size())];
      } else {
        out += static_cast<char>(chance(90) ? 32 + below(95) : below(256));
      }
    }
    out.resize(length);
    return out;
  }

  // A string value; now and then a large one.
  std::string string_value() {
    const std::size_t size = below(100);
    if (size < 2) return std::string(1 << (16 + below(5)), static_cast<char>('a' + below(26)));  // 64 KiB to 1 MiB
    if (size < 4) return "__CHANNEL__:" + std::to_string(below(1000));
    return text(below(size < 50 ? 16 : 300));
  }

  Json number() {
    switch (below(8)) {
      case 0: return -1;
      case 1: return 0;
      case 2: return std::numeric_limits<std::int64_t>::max();
      case 3: return std::numeric_limits<std::int64_t>::min();
      case 4: return std::numeric_limits<std::uint64_t>::max();
      case 5: return 1e308 * (chance(50) ? 10 : -10);  // written as null: JSON has no infinity
      case 6: return static_cast<double>(below(1000)) / 7.0;
      default: return below(5000);
    }
  }

  Json value(int depth) {
    const std::size_t kind = below(depth > 4 ? 5 : 8);
    switch (kind) {
      case 0: return nullptr;
      case 1: return chance(50);
      case 2:
      case 3: return number();
      case 4: return string_value();
      case 5: {
        Json list = Json::array();
        const std::size_t n = chance(3) ? 20000 + below(80000) : below(6);  // now and then wide
        for (std::size_t i = 0; i < n; ++i) list.push_back(n > 10 ? Json(below(256)) : value(depth + 1));
        return list;
      }
      default: return object(depth + 1);
    }
  }

  Json object(int depth) {
    Json out = Json::object();
    const std::size_t n = below(7);
    for (std::size_t i = 0; i < n; ++i) out[chance(85) ? kKeys[below(kKeys.size())] : text(below(12))] = value(depth);
    return out;
  }

  // The text of a message of the JSON transport.
  std::string message() {
    const std::size_t kind = below(100);
    if (kind < 2) return deep(1000 + below(200000));
    if (kind < 4) return text(below(200));  // not JSON at all
    Json args = chance(95) ? object(0) : value(0);
    Json message = {{"cmd", command()}, {"args", std::move(args)}};
    if (chance(3)) message["cmd"] = value(3);
    if (chance(2)) message.erase("cmd");
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (chance(3)) text.resize(below(text.size() + 1));  // cut off
    return text;
  }

  // A call nested `depth` lists deep.
  std::string deep(std::size_t depth) {
    std::string open = chance(50) ? "[" : "{\"a\":";
    std::string close = open == "[" ? "]" : "}";
    std::string out = "{\"cmd\":\"" + commands_[below(commands_.size())] + "\",\"args\":{\"path\":";
    for (std::size_t i = 0; i < depth; ++i) out += open;
    out += "1";
    if (chance(80)) {
      for (std::size_t i = 0; i < depth; ++i) out += close;
      out += "}}";
    }
    return out;
  }

  // The crash report's case: a name starting "plugin:s" with about 31 MB of strings (refused
  // for its size), or half as much (read).
  std::string large_plugin_s_message() {
    const std::size_t large = chance(50) ? 6u << 20 : 5u << 19;
    std::vector<std::string> s_commands;
    for (const auto& c : commands_) {
      if (c.rfind("plugin:s", 0) == 0) s_commands.push_back(c);
    }
    Json args = Json::object();
    for (const char* key : {"db", "query", "path", "program", "envelope"}) args[key] = std::string(large, 'x');
    args["values"] = Json::array({std::string(1u << 20, 'y')});
    args["args"] = Json::array({std::string(1u << 20, 'z')});
    return Json{{"cmd", s_commands[below(s_commands.size())]}, {"args", std::move(args)}}.dump();
  }

 private:
  std::mt19937_64 rng_;
  const std::vector<std::string>& commands_;
};

const char* const kPage = "app://localhost/index.html";

// Every command that the capability lets the page call, and the application's commands, but
// the process plugin's exit and restart: they end or replace the fuzzing process itself. The
// menu, tray, image and resources commands are granted, but no plugin of the program takes
// them: they are answered "not found", as in the program.
std::vector<std::string> page_commands(const Host& host) {
  std::vector<std::string> commands = hym::host::command_names();
  for (const auto& [key, grants] : host.context().acl.granted_commands()) {
    if (key != "plugin:process|exit" && key != "plugin:process|restart") commands.push_back(key);
  }
  return commands;
}

int fuzz(std::uint64_t seed, std::size_t calls, Host& host, WindowBackend& backend) {
  const std::vector<std::string> commands = page_commands(host);
  Generator g(seed, commands);
  Counter counter;
  std::size_t sent = 0;
  constexpr std::size_t kInFlight = 32;
  auto send_one = [&](std::size_t index) {
    if (index % 1000 == 999) {
      host.receive_message(g.large_plugin_s_message(), kPage, std::make_shared<CountingScriptReply>(counter));
    } else if (g.chance(10)) {
      BinaryCall call;
      call.path = std::string(kBinaryIpcPrefix) + (g.chance(90) ? "plugin%3Afs%7Cwrite_file" : g.text(30));
      call.token = g.chance(10) ? g.text(32) : host.ipc_token();
      call.args = g.chance(80) ? "%7B%22path%22%3A%22%24APPDATA%2Fx%22%7D" : g.text(g.below(300));
      call.page_url = g.chance(90) ? kPage : g.text(20);
      const std::size_t body = g.chance(5) ? 8u << 20 : g.below(4096);
      call.read_body = [body] { return std::string(body, 'b'); };
      host.receive_binary_call(std::move(call), std::make_shared<CountingBinaryReply>(counter));
    } else {
      host.receive_message(g.message(), g.chance(97) ? kPage : g.text(30),
                           std::make_shared<CountingScriptReply>(counter));
    }
  };
  while (sent < calls) {
    while (sent < calls && sent - counter.value() < kInFlight) send_one(sent++);
    backend.pump([&] { return sent - counter.value() < kInFlight || (sent == calls && counter.value() == calls); });
    backend.run_toolkit();
  }
  backend.pump([&] { return counter.value() == calls; });
  std::printf("seed %llu: %zu calls, every one answered\n", static_cast<unsigned long long>(seed), calls);
  return 0;
}

}  // namespace
}  // namespace hym::platform

int main(int argc, char** argv) {
  using namespace hym;
  // Each line out at once: the leak checker ends the process without flushing.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Every folder of the program lies in a fresh temporary home.
  char home_template[] = "/tmp/hym-ipc-fuzz-XXXXXX";
  const char* home = ::mkdtemp(home_template);
  if (!home) return 2;
  ::setenv("HOME", home, 1);
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const std::string folder = std::string(home) + "/" + var;
    std::filesystem::create_directories(folder);
    ::setenv(var, folder.c_str(), 1);
  }
  // Nothing leaves the machine: every download and fetch goes to a proxy on a loopback port
  // that refuses connections (bound, never listening), addresses the shell would open go to
  // a program that does nothing, and the updater has no feed to ask.
  const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof loopback;
  if (refusing < 0 || ::bind(refusing, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) != 0 ||
      ::getsockname(refusing, reinterpret_cast<sockaddr*>(&loopback), &length) != 0) {
    return 2;
  }
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(loopback.sin_port));
  for (const char* var : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::setenv(var, proxy.c_str(), 1);
  }
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  const bool display = gtk_init_check(nullptr, nullptr);
  std::printf("%s\n", display ? "window plugins on a real window" : "no display: the window plugins find no window");

  platform::AppContext context = config::build_app_context(platform::EmbeddedAssets(&config::generated_assets()));
  const nlohmann::json plugin_config = context.config.plugins;
  platform::ShellOptions shell = platform::shell_options(plugin_config.value("shell", nlohmann::json::object()));
  shell.opener = "true";
  // The program's plugins and commands, but the process plugin, whose two commands end or
  // replace the process.
  platform::HostBuilder builder;
  builder.invoke_handler = hym::host::invoke_handler;
  builder.plugins = {
      platform::make_sentry_plugin(nullptr, false, false),
      platform::make_deep_link_plugin(nlohmann::json::object()),
      platform::make_shell_plugin(shell),
      platform::make_sql_plugin({}),
      platform::make_http_plugin(),
      platform::make_fs_plugin(),
      platform::make_updater_plugin(nlohmann::json::object()),
      platform::make_global_shortcut_plugin(),
      platform::make_path_plugin(),
      platform::make_app_plugin(),
      platform::make_event_plugin(),
  };
  for (auto& plugin : platform::gtk_window_plugins()) builder.plugins.push_back(plugin);
  auto backend = std::make_unique<platform::WindowBackend>(display);
  platform::WindowBackend& fuzz_backend = *backend;
  auto host = std::make_shared<platform::Host>(std::move(context), std::move(builder), platform::HostOptions{},
                                               std::move(backend));
  host->start();
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string run = argv[i];
    const auto colon = run.find(':');
    failed |=
        platform::fuzz(std::stoull(run.substr(0, colon)), std::stoull(run.substr(colon + 1)), *host, fuzz_backend);
  }
  host.reset();
  ::close(refusing);
  std::filesystem::remove_all(home);
  return failed;
}
