// A loopback HTTP/1.1 server for tests: canned responses by path, status codes, redirects,
// slow, stalled and cut-short bodies, and a record of every request with its headers.
// Every response closes its connection, so each request arrives on a fresh connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hym::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target without the query
  HeaderList headers;  // in the order received, names as sent
  std::string body;

  // First header of that name (case-insensitive), if any.
  std::optional<std::string> header(const std::string& name) const;
  // Every value of that name, in order.
  std::vector<std::string> header_values(const std::string& name) const;
};

struct Response {
  // How the end of the body is marked.
  enum class Framing {
    content_length,  // Content-Length: declared_length, or the body's size
    chunked,         // Transfer-Encoding: chunked
    close,           // no length; the connection's end marks the body's end
  };

  int status = 200;
  std::string reason;  // empty: the usual phrase of the status, else "Unknown"
  HeaderList headers;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
  Framing framing = Framing::content_length;
  std::optional<std::uint64_t> declared_length;  // a Content-Length other than the body's size

  // Shaping of the transfer.
  std::size_t chunk_size = 64 * 1024;        // bytes per write of the body
  std::chrono::milliseconds head_delay{0};   // before the status line
  std::chrono::milliseconds chunk_delay{0};  // after each chunk of the body
  std::optional<std::size_t> cut_after;      // close the connection after this many body bytes
  std::optional<std::size_t> stall_after;    // stop sending after this many body bytes and hold the
                                             // connection open until the client leaves

  Response& with_header(std::string name, std::string value);
  static Response text(int status, std::string body, std::string content_type = "text/plain");
  static Response bytes(std::shared_ptr<const std::string> body);
  static Response redirect(int status, std::string location);
};

class HttpFixtureServer {
 public:
  using Handler = std::function<std::optional<Response>(const RecordedRequest&)>;

  // Listens on 127.0.0.1 at a port of the system's choosing.
  HttpFixtureServer();
  ~HttpFixtureServer();
  HttpFixtureServer(const HttpFixtureServer&) = delete;
  HttpFixtureServer& operator=(const HttpFixtureServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;                      // "http://127.0.0.1:<port>"
  std::string url(const std::string& target) const;  // base_url() + target

  // Answers requests for this exact path (query ignored); a later call replaces an earlier one.
  void serve(const std::string& path, Response response);
  // Asked for paths without a canned response; answering nullopt gives 404.
  void set_fallback(Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count(const std::string& path) const;
  void clear_requests();

 private:
  void accept_loop();
  void serve_connection(int fd);
  Response response_for(const RecordedRequest& request);
  bool send_response(int fd, const Response& response);
  bool wait_stop_or(int fd, std::chrono::milliseconds timeout, bool wait_for_peer_close);

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Response>> routes_;
  Handler fallback_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

// The usual reason phrase of an HTTP status, or "Unknown".
std::string reason_phrase(int status);

}  // namespace hym::testing
