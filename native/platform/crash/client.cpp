/*
 * Turns scope changes, sessions and minidumps into envelopes and queues them on the transport,
 * which a client with an empty DSN lacks. init() builds the client, registers it for closing at
 * exit and may start a session; breadcrumbs and tags then pass through apply() into the scope and
 * on to the listener. After init(), mutex_ guards the scope, the listener and the closed flag, and
 * it is released before a listener runs or an envelope is queued. close() sends the session's end
 * and then flushes.
 */
#include "platform/crash/client.h"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/curl_defaults.h"
#include "platform/crash/dsn.h"
#include "platform/crash/envelope.h"
#include "platform/crash/ids.h"
#include "platform/crash/scope.h"
#include "platform/crash/transport.h"

namespace hym::crash {
namespace {

using nlohmann::json;

const char* const sdk_name = "hymnarion.native";
const char* const sdk_version = HYM_CRASH_VERSION;

json sdk_info() { return {{"name", sdk_name}, {"version", sdk_version}}; }

json os_context() {
  utsname u{};
  // Without uname's answer the context still names the system but carries no version.
  if (uname(&u) != 0) return {{"name", "Linux"}};
  return {{"name", u.sysname}, {"version", u.release}, {"kernel_version", u.version}};
}

// Clients alive in this process, closed (session ended, queue flushed) on a normal exit.
struct LiveClients {
  std::mutex mutex;
  // Weak, so that the list does not keep a client alive; a client destroyed before exit is skipped
  // by close_live_clients().
  std::vector<std::weak_ptr<Client>> clients;
};
LiveClients& live_clients() {
  static LiveClients* live = new LiveClients;  // never destroyed: used from the exit hook
  return *live;
}
void close_live_clients() {
  // Strong references are gathered under the lock and closed after it is released, because each
  // close() may wait for its whole shutdown time-out.
  std::vector<std::shared_ptr<Client>> alive;
  {
    std::lock_guard lock(live_clients().mutex);
    for (auto& weak : live_clients().clients)
      if (auto c = weak.lock()) alive.push_back(std::move(c));
  }
  for (auto& c : alive) c->close();
}

bool sampled(double rate) {
  if (rate >= 1.0) return true;
  if (rate <= 0.0) return false;
  // One generator per thread, so drawing needs no lock. The draw lies in [0, 1): a rate of 0.25
  // accepts about one event in four.
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen) < rate;
}

}  // namespace

// The scope exists from here on, even in a disabled client, so apply() can use it without a null
// check.
Client::Client(ClientOptions options) : options_(std::move(options)), scope_(std::make_unique<Scope>()) {}

// Defined here because the header only forward-declares Scope and Transport, and their unique_ptrs
// need the complete types to delete them.
Client::~Client() { close(); }

std::shared_ptr<Client> Client::init(const std::string& dsn, ClientOptions options) {
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<Client> client(new Client(std::move(options)));
  if (dsn.empty()) return client;

  auto parsed = Dsn::parse(dsn);
  if (!parsed) throw std::invalid_argument("invalid value for DSN");
  client->dsn_text_ = dsn;

  // Before the exit hook is registered, so that the TLS library's own exit clean-up runs after it.
  platform::init_curl();
  client->transport_ =
      std::make_unique<Transport>(*parsed, std::string(sdk_name) + "/" + sdk_version,
                                  Transport::Settings{client->options_.accept_invalid_certs, client->options_.debug});

  {
    std::lock_guard lock(live_clients().mutex);
    // A function-local static, so the hook is registered by the first enabled client only, however
    // many follow.
    static const bool hooked = std::atexit(close_live_clients) == 0;
    (void)hooked;
    live_clients().clients.push_back(client);
  }
  if (client->options_.auto_session_tracking && client->options_.session_mode == SessionMode::application) {
    Session session{random_uuid(), std::chrono::system_clock::now()};
    // Stored in the scope before it is announced; close() or a crash later takes it from there to
    // send the end under the same sid.
    client->scope_->session = session;
    client->send_session(session, true, "ok");
  }
  return client;
}

bool Client::enabled() const { return transport_ != nullptr; }

void Client::send_envelope(std::string raw) {
  if (transport_ && !raw.empty()) transport_->enqueue(std::move(raw));
}

void Client::add_breadcrumb(const json& crumb) {
  if (crumb.is_object()) apply(Scope::breadcrumb_change(crumb));
}

void Client::set_tag(std::string key, std::string value) { apply(Scope::tag_change(key, value)); }

void Client::apply(const json& change) {
  std::function<void(const json&)> listener;
  {
    std::lock_guard lock(mutex_);
    scope_->apply(change, options_.max_breadcrumbs);
    // The listener is copied under the lock and called outside it, so it may call back into this
    // client without deadlocking on mutex_.
    listener = listener_;
  }
  if (listener) listener(change);
}

void Client::set_scope_listener(std::function<void(const json&)> listener) {
  std::vector<json> current;
  {
    std::lock_guard lock(mutex_);
    listener_ = listener;
    // Stays empty when the listener is being removed, so the loop below never calls an empty
    // function.
    if (listener) current = scope_->as_changes();
  }
  for (const auto& change : current) listener(change);
}

void Client::capture_minidump(const std::filesystem::path& dmp) {
  Scope copy;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the session, which the overload below reports as crashed. With the original
    // reset, close() finds none and sends no "exited" for the same run.
    copy = *scope_;
    scope_->session.reset();  // it ends with this crash, not at exit
  }
  capture_minidump(dmp, copy);
}

void Client::capture_minidump(const std::filesystem::path& dmp, const Scope& scope) {
  // Scope and dump may come from another process, but the sample rate, release and environment are
  // this client's own.
  if (!transport_ || !sampled(options_.sample_rate)) return;
  std::ifstream in(dmp, std::ios::binary);
  if (!in) return;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  std::string event_id = random_hex_id();
  json event = {
      {"event_id", event_id}, {"timestamp", iso_time()},     {"platform", "native"},
      {"level", "fatal"},     {"release", options_.release}, {"environment", options_.environment},
      {"sdk", sdk_info()},    {"tags", scope.tags},          {"breadcrumbs", {{"values", json(scope.breadcrumbs)}}}};
  if (options_.default_integrations) event["contexts"] = {{"os", os_context()}};

  std::vector<EnvelopeItem> items{
      {{{"type", "event"}}, event.dump()},
      {{{"type", "attachment"}, {"filename", dmp.filename().string()}, {"attachment_type", "event.minidump"}},
       std::move(bytes)}};
  // The session's end travels in the same envelope as the event and the dump.
  if (scope.session) items.push_back({{{"type", "session"}}, session_update(*scope.session, false, "crashed").dump()});
  transport_->enqueue(make_envelope(envelope_header(event_id), items));
}

json Client::envelope_header(const std::string& event_id) const {
  json header = {{"dsn", dsn_text_}, {"sent_at", iso_time()}, {"sdk", sdk_info()}};
  // Session envelopes pass an empty id and so get a header without "event_id".
  if (!event_id.empty()) header["event_id"] = event_id;
  return header;
}

// Describes the session's state now: init is true only for the first update, and the sid ties
// later ones to it. The duration is in seconds with a fraction, so 1500 ms becomes 1.5.
json Client::session_update(const Session& session, bool init, const char* status) const {
  using namespace std::chrono;
  auto now = system_clock::now();
  bool crashed = std::string(status) == "crashed";
  return {{"sid", session.sid},
          {"init", init},
          {"started", iso_time(session.started)},
          {"timestamp", iso_time(now)},
          {"status", status},
          {"errors", crashed ? 1 : 0},
          {"duration", duration<double>(now - session.started).count()},
          {"attrs", {{"release", options_.release}, {"environment", options_.environment}}}};
}

// Needs a transport: init() calls it after creating one, and close() after checking for one.
void Client::send_session(const Session& session, bool init, const char* status) {
  transport_->enqueue(
      make_envelope(envelope_header({}), {{{{"type", "session"}}, session_update(session, init, status).dump()}}));
}

void Client::flush(std::chrono::milliseconds timeout) {
  if (transport_) transport_->flush(timeout);
}

void Client::close() {
  std::optional<Session> session;
  {
    std::lock_guard lock(mutex_);
    // The flag is tested and set under one lock, so of several callers (exit hook, destructor,
    // owner) only the first goes on to send and flush.
    if (closed_ || !transport_) return;
    closed_ = true;
    session.swap(scope_->session);
  }
  // Queued before the flush, so that the flush also waits for this last update.
  if (session) send_session(*session, false, "exited");
  flush(options_.shutdown_timeout);
}

}  // namespace hym::crash
