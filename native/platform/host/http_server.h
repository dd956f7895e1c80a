// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port: it accepts connections, reads
// request heads and hands each request to a handler on one of its workers. Keep-alive
// connections carry one request after another.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hym::platform {

struct HttpRequest {
  std::string method, target;
  std::map<std::string, std::string> headers;  // lower-case names

  // The target without its query.
  std::string path() const { return target.substr(0, target.find('?')); }
  // The value of a header, empty when absent.
  std::string header(const std::string& lower_case_name) const;
};

// One accepted connection, as a handler sees it.
class HttpConnection {
 public:
  HttpConnection(int fd, const std::atomic<bool>& running) : fd_(fd), running_(running) {}
  bool send(std::string_view bytes);
  // Sends `length` bytes of the file from `first` as they are read; false when either side
  // fails (a file that shrank meanwhile ends the connection short of its announced length).
  bool send_file_range(int file_fd, std::uint64_t first, std::uint64_t length);
  // Reads exactly `length` bytes of the request body into `out`; false when the client goes
  // away or stalls.
  bool read_body(std::uint64_t length, std::string& out);
  // False once the server is stopping: a handler waiting for something gives up.
  bool server_running() const { return running_; }

 private:
  friend class LoopbackHttpServer;
  int fd_;
  const std::atomic<bool>& running_;
  std::string buffer_;  // bytes read past the current request head
};

class LoopbackHttpServer {
 public:
  // Answers one request; false when the connection cannot go on (it is then closed).
  using Handler = std::function<bool(HttpConnection&, const HttpRequest&)>;
  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {}
  ~LoopbackHttpServer() { stop(); }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Binds 127.0.0.1 on an ephemeral port; throws std::runtime_error on failure.
  void start();
  // Closes the listening socket and every connection, and joins every thread of the server.
  void stop();
  int port() const { return port_; }

 private:
  void accept_loop();
  void work();
  void serve(int fd);

  // Connections are served by up to kWorkers workers, started as connections need them; a
  // connection that finds the queue full is closed at once.
  static constexpr std::size_t kWorkers = 16;
  static constexpr std::size_t kMaxWaiting = 64;

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;  // started by the accepting thread as connections need them
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int> waiting_;  // accepted, not yet taken by a worker
  std::set<int> serving_;    // taken by a worker
  std::size_t idle_ = 0;     // workers waiting for a connection
};

// A decimal number of bytes: digits only (no sign, blank or "+", which the standard number
// readers would take).
bool parse_decimal(std::string_view text, std::uint64_t& out);

}  // namespace hym::platform
