// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port: one thread accepts connections
// and reads request heads, and each whole request goes to a handler on one of the workers.
// Keep-alive connections carry one request after another.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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
  // The request showed the server's secret: the connection is the page's own and may wait
  // between requests as a keep-alive connection does.
  void mark_trusted() { trusted_ = true; }

 private:
  friend class LoopbackHttpServer;
  int fd_;
  const std::atomic<bool>& running_;
  std::string buffer_;  // bytes read past the current request head
  bool trusted_ = false;
};

// What one client can hold of the server. Any local program can reach a loopback port, so
// connections that never showed the secret are bounded per client and overall, and each gets
// a few seconds for its whole request head; the oldest of them give way to new connections.
struct HttpLimits {
  std::chrono::milliseconds head_time{5000};   // from a head's first byte to its end
  std::chrono::milliseconds idle_time{30000};  // a new or trusted connection's wait for a request
  std::size_t untrusted_per_client = 128;
  std::size_t connections = 256;  // waiting for a request head, trusted or not
};

class LoopbackHttpServer {
 public:
  // Answers one request; false when the connection cannot go on (it is then closed).
  using Handler = std::function<bool(HttpConnection&, const HttpRequest&)>;
  explicit LoopbackHttpServer(Handler handler, HttpLimits limits = {})
      : handler_(std::move(handler)), limits_(limits) {}
  ~LoopbackHttpServer() { stop(); }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Binds 127.0.0.1 on an ephemeral port; throws std::runtime_error on failure.
  void start();
  // Closes the listening socket and every connection, and joins every thread of the server.
  void stop();
  int port() const { return port_; }

 private:
  using Clock = std::chrono::steady_clock;
  // A connection between requests: one thread watches all of them, so a client that sends its
  // head slowly holds no worker.
  struct Waiting {
    int fd;
    std::uint32_t client;  // the peer's address
    bool trusted;
    std::string buffer;
    Clock::time_point deadline;
    bool started;  // a byte of the next head has come
  };
  // A request whose head is read, for a worker.
  struct Ready {
    int fd;
    std::uint32_t client;
    bool trusted;
    std::string buffer;
    std::optional<HttpRequest> request;  // none: the head is malformed
  };

  void poll_loop();
  void accept_new();
  // Reads what came on waiting_[index]; once its head is whole the request goes to a worker,
  // and a connection that failed or sent too much is closed. True when it left waiting_ (the
  // last one then takes its place).
  bool advance(std::size_t index);
  // Makes room for a new connection of `client` (with `evict`, closes a stranger's connection
  // in any case); false when there is none.
  bool make_room(std::uint32_t client, bool evict = false);
  void close_waiting(std::size_t index);
  void hand_to_worker(Waiting&& w, std::optional<HttpRequest> request);
  void work();
  void serve(Ready ready);

  // Requests are answered by up to kWorkers workers, started as requests need them.
  static constexpr std::size_t kWorkers = 16;

  Handler handler_;
  HttpLimits limits_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // an eventfd: a worker handed a connection back
  int port_ = 0;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::vector<Waiting> waiting_;  // the polling thread's own
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Ready> ready_;        // for the workers
  std::vector<Waiting> returned_;  // from the workers, for the polling thread
  std::set<int> serving_;          // taken by a worker
  std::size_t idle_ = 0;           // workers waiting for a request
};

// A decimal number of bytes: digits only (no sign, blank or "+", which the standard number
// readers would take).
bool parse_decimal(std::string_view text, std::uint64_t& out);

}  // namespace hym::platform
