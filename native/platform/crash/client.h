// The crash-report client: sends the front end's envelopes, the crash reporter's fatal
// events with their minidumps, and one release-health session per application run.
//
//   auto client = hym::crash::Client::init(dsn, options);  // the build's endpoint setting
//
// An empty endpoint gives a disabled client: every call is accepted and nothing is sent.
// Envelope contents are never logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace hym::crash {

// Request mode starts no session here: a native client has no requests to count.
enum class SessionMode { application, request };
enum class RequestBodySize { none, small, medium, always };

struct ClientOptions {
  std::string release;
  std::string environment = "production";
  bool auto_session_tracking = true;
  SessionMode session_mode = SessionMode::application;  // one session per run
  bool debug = false;                                   // a status line per send, never contents
  double sample_rate = 1.0;                             // of the fatal events sent from here
  std::size_t max_breadcrumbs = 100;
  bool accept_invalid_certs = false;
  std::chrono::milliseconds shutdown_timeout{2000};
  bool default_integrations = true;  // adds the operating-system context to events
  // Nothing in this client captures messages, traces, request bodies or personal data, so
  // these keep their values for the call site and change nothing.
  double traces_sample_rate = 0.0;
  bool attach_stacktrace = false;
  bool send_default_pii = false;
  bool trim_backtraces = true;
  RequestBodySize max_request_body_size = RequestBodySize::medium;
};

struct Scope;
struct Session;
class Transport;

class Client {
 public:
  // Throws std::invalid_argument("invalid value for DSN") for a malformed non-empty DSN.
  // With automatic session tracking in application mode the session starts here; it ends
  // ("exited") when the process exits normally or the client is destroyed.
  static std::shared_ptr<Client> init(const std::string& dsn, ClientOptions options);
  ~Client();  // close()

  bool enabled() const;
  const ClientOptions& options() const { return options_; }

  // A ready-made envelope (from the page's bridge), sent as it is.
  void send_envelope(std::string raw);
  // Kept for the next event, at most max_breadcrumbs (oldest dropped); non-objects are ignored.
  void add_breadcrumb(const nlohmann::json& crumb);
  void set_tag(std::string key, std::string value);
  // A fatal event with the dump attached, carrying this client's breadcrumbs and tags; the
  // session ends as crashed.
  void capture_minidump(const std::filesystem::path& dmp);
  // The same for another process's scope (the crash reporter sends for the main process).
  void capture_minidump(const std::filesystem::path& dmp, const Scope& scope);
  // Waits until what was queued has been sent, at most timeout.
  void flush(std::chrono::milliseconds timeout);
  // Ends the session and flushes within the shutdown time-out; later calls do nothing.
  void close();

  // Called with the changes that rebuild the current scope, then with each change (see
  // scope.h) after it was applied here.
  void set_scope_listener(std::function<void(const nlohmann::json& change)> listener);

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

 private:
  explicit Client(ClientOptions options);
  void apply(const nlohmann::json& change);
  nlohmann::json envelope_header(const std::string& event_id) const;
  nlohmann::json session_update(const Session& session, bool init, const char* status) const;
  void send_session(const Session& session, bool init, const char* status);

  ClientOptions options_;
  std::string dsn_text_;
  std::unique_ptr<Transport> transport_;  // null when disabled
  std::mutex mutex_;
  std::unique_ptr<Scope> scope_;
  std::function<void(const nlohmann::json&)> listener_;
  bool closed_ = false;
};

}  // namespace hym::crash
