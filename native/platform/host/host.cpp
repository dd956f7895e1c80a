/*
 * Connects the web page to the application. Calls arrive as script messages or binary HTTP
 * requests; both are checked for their origin, turned into an Invocation and given to the router
 * with a responder for their transport. Answers, events and channel messages leave through one
 * outbox, which keeps them in order and is flushed on the UI thread. The host must be owned by a
 * shared_ptr before start(), because responders, channels and queued tasks refer back to it
 * through weak or shared pointers.
 */
#include "platform/host/host.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/base64.h"
#include "platform/core/json_input.h"
#include "platform/core/log.h"
#include "platform/core/media_type.h"
#include "platform/core/percent.h"
#include "platform/core/program_file.h"
#include "platform/core/random_token.h"
#include "platform/core/runtime.h"

namespace hym::platform {
namespace {

// Compact output. Invalid UTF-8 is replaced instead of making the serializer throw, so a bad
// string in an answer cannot lose the answer.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

const char* const kForeignCaller = "IPC calls are only accepted from the application's own pages";

// Answers a call of the JSON transport: {ok, v} as the reply to the page's message.
class ScriptResponder : public Responder {
 public:
  ScriptResponder(std::weak_ptr<Host> host, std::shared_ptr<ScriptReply> reply)
      : host_(std::move(host)), reply_(std::move(reply)) {}
  ~ScriptResponder() override {
    // Whoever drops the last reference without answering still gives the page a failure, so its
    // call does not stay pending. The exchange claims the single answer, as in answer().
    if (!done_.exchange(true)) post(false, Json("the call was dropped"));
  }
  void resolve(Json value) override { answer(true, std::move(value)); }
  // JSON has no byte type, so the bytes travel as base64 in a marked object: "Hi" becomes
  // {"__hym_bytes__":"SGk="}.
  void resolve_bytes(std::string bytes) override { answer(true, Json{{"__hym_bytes__", base64_encode(bytes)}}); }
  void reject(std::string message) override { answer(false, Json(std::move(message))); }

 private:
  void answer(bool ok, Json value) {
    // The first answer wins, from whichever thread; later ones are ignored.
    if (done_.exchange(true)) return;
    post(ok, std::move(value));
  }
  void post(bool ok, Json value) {
    auto host = host_.lock();
    if (!host) return;  // the page is gone with the host
    // The text is made here, off the UI thread; the UI thread only hands it over.
    std::string text = dump(Json{{"ok", ok}, {"v", std::move(value)}});
    host->outbox().post_answer([reply = reply_, text = std::move(text)] { reply->send(text); });
  }
  std::weak_ptr<Host> host_;
  std::shared_ptr<ScriptReply> reply_;
  std::atomic<bool> done_{false};
};

// Answers a call of the binary transport as an HTTP answer of the app scheme.
class BinaryResponder : public Responder {
 public:
  BinaryResponder(std::weak_ptr<Host> host, std::shared_ptr<BinaryReply> reply)
      : host_(std::move(host)), reply_(std::move(reply)) {}
  ~BinaryResponder() override {
    if (!done_.exchange(true)) post(500, "application/json", dump(Json("request dropped")));
  }
  void resolve(Json value) override { answer(200, "application/json", dump(value)); }
  void resolve_bytes(std::string bytes) override { answer(200, "application/octet-stream", std::move(bytes)); }
  bool resolve_file(std::shared_ptr<OpenFile> file) override {
    // When an answer was already given, the file is just released; the method still returns true,
    // since there is nothing left for the caller to send.
    if (!done_.exchange(true)) {
      hand_over([file = std::move(file)](BinaryReply& reply) { reply.send_file("application/octet-stream", file); });
    }
    return true;
  }
  void reject(std::string message) override { answer(400, "application/json", dump(Json(message))); }

 private:
  void answer(int status, const char* type, std::string body) {
    if (done_.exchange(true)) return;
    post(status, type, std::move(body));
  }
  void post(int status, const char* type, std::string body) {
    // std::function needs a copyable callable. Sharing the body means that copies of the callable
    // do not copy a possibly large answer; it is moved out on the one send.
    auto shared_body = std::make_shared<std::string>(std::move(body));
    hand_over([status, type = std::string(type), shared_body](BinaryReply& reply) {
      reply.send(status, type, std::move(*shared_body));
    });
  }
  // The answer goes out on the UI thread, in order with the channel messages sent before it.
  void hand_over(std::function<void(BinaryReply&)> send) {
    auto host = host_.lock();
    if (!host) return;  // the page is gone with the host
    host->outbox().post_answer([reply = reply_, send = std::move(send)] { send(*reply); });
  }
  std::weak_ptr<Host> host_;
  std::shared_ptr<BinaryReply> reply_;
  std::atomic<bool> done_{false};
};

// Sends to one page callback, picked by ch in the message. It holds the host weakly, so a channel
// kept by a long-running task does not keep the host alive, and messages sent after its end are
// dropped.
class PageChannel : public Channel {
 public:
  PageChannel(std::weak_ptr<Host> host, std::uint64_t id) : host_(std::move(host)), id_(id) {}
  void send(const Json& message) override {
    if (auto host = host_.lock()) host->outbox().post_message({{"k", "c"}, {"ch", id_}, {"v", message}});
  }
  std::uint64_t id() const override { return id_; }

 private:
  std::weak_ptr<Host> host_;
  std::uint64_t id_;
};

}  // namespace

bool from_app_page(const std::string& url) {
  const std::string origin = kAppOrigin;
  return url == origin || url.rfind(origin + "/", 0) == 0;
}

// Members are initialized in the order of their declaration, so router_ must be declared before
// builder_: it takes invoke_handler out of builder before the rest is moved. The outbox gets two
// callbacks, one that asks for a flush on the UI thread and one that passes a batch to the page.
Host::Host(AppContext context, HostBuilder builder, HostOptions options, std::unique_ptr<WebViewBackend> backend)
    : context_(std::move(context)),
      paths_(AppPaths::resolve(context_.config.identifier)),
      router_(context_, std::move(builder.invoke_handler)),
      builder_(std::move(builder)),
      options_(options),
      backend_(std::move(backend)),
      ipc_token_(random_token(16)),
      outbox_(
          [this] {
            // Wake the loop at once (on the UI thread this flushes right here): answers should
            // not wait behind drawing.
            backend_->invoke_on_main([weak = weak_from_this()] {
              // A wake-up that runs after the host is gone does nothing.
              if (auto self = weak.lock()) self->outbox_.flush();
            });
          },
          [this](const std::string& batch) {
            // The guard makes this a no-op in a document where the bridge is not installed; a
            // batch delivered there is lost.
            backend_->evaluate_script("window.__HYM_IPC__&&window.__HYM_IPC__.deliver(" + batch + ")");
          }) {
  for (auto& p : builder_.plugins) router_.add_plugin(p);
}

Host::~Host() {
  // The server's scope check captures this, so its threads must be joined while the other members
  // still exist.
  if (asset_server_) asset_server_->stop();
}

// The order matters. The asset server gets its handler before it starts, and has its port before
// the page opens, because page scripts and the content policy contain its origin. Plugins are set
// up first, then the application's steps, and the page opens last, so its first calls find both
// ready.
void Host::start() {
  asset_server_ = std::make_unique<AssetServer>(
      [this](const std::filesystem::path& p) { return context_.acl.asset_allowed(p, paths_); }, kAppOrigin);
  asset_server_->set_ipc_handler(
      [weak = weak_from_this()](BinaryCall call, std::shared_ptr<BinaryReply> reply) {
        // If the host is already gone, the reply is dropped here, and the waiting worker answers
        // 500.
        if (auto self = weak.lock()) self->receive_binary_call(std::move(call), std::move(reply));
      },
      ipc_token_);
  asset_server_->start();
  backend_->prepare(*this);
  auto self = shared_from_this();
  for (const auto& plugin : builder_.plugins) plugin->setup(self);
  for (const auto& step : builder_.setup_steps) step(self);
  backend_->open(*this);
}

int Host::run() {
  const int code = backend_->run_loop();
  // Runs after the loop has ended, so exit steps must not rely on work posted to it.
  run_exit_steps();
  return code;
}

void Host::run_exit_steps() {
  for (const auto& step : builder_.exit_steps) step();
}

void Host::emit(const std::string& event, const Json& payload) {
  outbox_.post_message({{"k", "e"}, {"ev", event}, {"v", payload}});
}

void Host::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  // The main window is the only target; an event for another label is silently discarded.
  if (label == main_window().label) emit(event, payload);
}

std::shared_ptr<Channel> Host::channel(const std::string&, std::uint64_t id) {
  return std::make_shared<PageChannel>(weak_from_this(), id);
}

Runtime& Host::runtime() { return Runtime::global(); }

void Host::run_on_main(std::function<void()> fn) { backend_->post_to_main(std::move(fn)); }

void Host::exit(int code) {
  backend_->post_to_main([this, code] { backend_->quit(code); });
}

void Host::restart() {
  // Exec replaces the process without unwinding, so destructors do not run and buffered output
  // would be lost without the flush. The new program gets its path as the only argument.
  backend_->post_to_main([this] {
    // The same steps as at the end of the loop: what they end would outlive the exec too.
    run_exit_steps();
    std::fflush(nullptr);
    // The program's path, not /proc/self/exe: after an update that names the new file,
    // while /proc/self/exe would start the replaced one again.
    const std::string program = program_file().string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // A child just ended by the exit steps may still hold the new file open for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
      ::execv(program.c_str(), argv);
      // execv() returns only on failure. Just the busy-file case is retried, 50 times at 100 ms,
      // so for about 5 seconds; another error ends the loop at once.
      if (errno != ETXTBSY) break;
      ::usleep(100 * 1000);
    }
    log_warn(std::string("the program could not start again: ") + std::strerror(errno));
    // The exit steps have already run, so the process cannot go back to normal work; _Exit also
    // skips static destructors and exit handlers.
    std::_Exit(1);
  });
}

void Host::receive_message(const std::string& text, const std::string& page_url, std::shared_ptr<ScriptReply> reply) {
  // Made before the checks, so that each early return has a way to answer the page.
  auto responder = std::make_shared<ScriptResponder>(weak_from_this(), std::move(reply));
  if (!from_app_page(page_url)) {
    responder->reject(kForeignCaller);
    return;
  }
  // Checked before parsing, so an oversized message costs no parse.
  if (text.size() > kMaxIpcMessage) {
    responder->reject("IPC message too large: " + std::to_string(text.size()) + " bytes, the limit is " +
                      std::to_string(kMaxIpcMessage));
    return;
  }
  std::string unreadable;
  Json message;
  if (auto parsed = parse_outside_json(text, &unreadable)) message = std::move(*parsed);
  // Input that is plainly not JSON leaves message null and falls through to the general refusal
  // below; other parse failures name their reason.
  if (!unreadable.empty() && unreadable != kNotJson) {
    responder->reject("invalid IPC message: " + unreadable);
    return;
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    responder->reject("invalid IPC message");
    return;
  }
  Invocation inv;
  inv.command = message["cmd"].get<std::string>();
  inv.args = message.contains("args") ? std::move(message["args"]) : Json::object();
  inv.window_label = main_window().label;
  inv.url = page_url;
  inv.responder = responder;
  inv.app = shared_from_this();
  router_.route(std::move(inv));
}

void Host::receive_binary_call(BinaryCall call, std::shared_ptr<BinaryReply> reply) {
  auto responder = std::make_shared<BinaryResponder>(weak_from_this(), std::move(reply));
  const std::string prefix = kBinaryIpcPrefix;
  // serve() has compared the token already, but it passes the Origin header on unchecked, so the
  // caller's page is judged here.
  if (!from_app_page(call.page_url) || call.token != ipc_token_ || call.path.rfind(prefix, 0) != 0) {
    responder->reject(kForeignCaller);
    return;
  }
  Invocation inv;
  // "save%20all" becomes "save all". A malformed encoding gives an empty command, which the router
  // has to deal with.
  inv.command = percent_decode(call.path.substr(prefix.size())).value_or("");
  std::string unreadable;
  auto args = parse_outside_json(percent_decode(call.args).value_or("{}"), &unreadable);
  // Arguments that are not JSON count as an empty object, unlike in receive_message(); other parse
  // failures are refused.
  if (!args && unreadable != kNotJson) {
    responder->reject("invalid IPC message: " + unreadable);
    return;
  }
  inv.args = args ? std::move(*args) : Json::object();
  inv.window_label = main_window().label;
  inv.url = call.page_url;
  inv.responder = responder;
  inv.app = shared_from_this();
  // The body is taken on the blocking pool, then routing moves to the UI thread. self keeps the
  // host alive across both hops, and inv carries the responder, so a task that is dropped still
  // answers.
  runtime().spawn_blocking(
      [self = shared_from_this(), read_body = std::move(call.read_body), inv = std::move(inv)]() mutable {
        inv.body = std::make_shared<std::string>(read_body ? read_body() : std::string());
        self->backend_->invoke_on_main([self, inv = std::move(inv)]() mutable { self->router_.route(std::move(inv)); });
      });
}

std::optional<AppPage> Host::serve_page(const std::string& path) const {
  auto served = resolve_asset(context_.assets, path);
  if (!served) return std::nullopt;
  AppPage page;
  page.content_type = mime_type_for(served->path);
  // The length test keeps size() - 5 from wrapping for short paths.
  const bool html = served->path.size() >= 5 && served->path.compare(served->path.size() - 5, 5, ".html") == 0;
  if (html) {
    std::string csp = csp_for_page(context_, served->path);
    const std::string placeholder = kAssetOriginPlaceholder;
    const std::string origin = asset_server_ ? asset_server_->origin() : std::string();
    // Replaces each placeholder, continuing after the inserted origin so that it is not scanned
    // again. Without an asset server the placeholder is simply removed.
    for (auto at = csp.find(placeholder); at != std::string::npos; at = csp.find(placeholder, at + origin.size())) {
      csp.replace(at, placeholder.size(), origin);
    }
    page.headers.emplace_back("Content-Security-Policy", csp);
    const std::string nonce_marker = "__HYM_STYLE_NONCE__";
    if (auto at = served->bytes.find(nonce_marker); at != std::string::npos) {
      // Only the first marker is replaced, with a new random value each time the page is served.
      served->bytes.replace(at, nonce_marker.size(), random_token(16));
    }
  }
  page.headers.emplace_back("Cache-Control", "no-cache");
  page.body = std::move(served->bytes);
  return page;
}

std::vector<std::string> Host::page_scripts() const {
  const Json config = {{"ipcToken", ipc_token_},
                       {"windowLabel", main_window().label},
                       {"assetBase", asset_server_ ? asset_server_->base_url() : std::string()},
                       {"assetOrigin", asset_server_ ? asset_server_->origin() : std::string()}};
  // The bridge comes first, so plugin and test scripts can count on it. Its configuration holds
  // the IPC token that binary calls must send back.
  std::vector<std::string> scripts = {ipc_bridge_script(dump(config))};
  for (const auto& plugin : builder_.plugins) {
    for (auto& s : plugin->page_scripts()) scripts.push_back(s);
  }
  for (const auto& s : options_.test_page_scripts) scripts.push_back(s);
  return scripts;
}

// The page's address is built from kAppOrigin and a slash, the form that from_app_page() accepts.
std::string Host::start_url() const { return std::string(kAppOrigin) + "/" + main_window().url; }

}  // namespace hym::platform
