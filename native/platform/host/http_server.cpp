/*
 * Answers HTTP requests on loopback by splitting the work between one polling thread and a pool of
 * workers. The polling thread holds each connection while its next head is incomplete, then passes
 * the descriptor, the parsed head and any surplus bytes through ready_ to a worker. The worker
 * runs the handler and either closes the socket or gives it back through returned_, waking the
 * poll with the eventfd. A descriptor thus has one owner at a time; the mutex guards the queues,
 * serving_ and idle_, while waiting_ belongs to the polling thread and needs no lock.
 */
#include "platform/host/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/core/signal_stack.h"

namespace hym::platform {

// The lookup is exact, so a name with capitals finds nothing. A header sent with a blank value
// can't be told from an absent one.
std::string HttpRequest::header(const std::string& lower_case_name) const {
  auto it = headers.find(lower_case_name);
  return it == headers.end() ? std::string() : it->second;
}

// The number must fill the whole text and fit 64 bits: "12a" stops early and fails, and
// "18446744073709551616" is out of range. Use out only after true, since "12a" still stores 12.
bool parse_decimal(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

bool HttpConnection::send(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t len = bytes.size();
  while (len) {
    // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error here instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd_, data, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

bool HttpConnection::send_file_range(int file_fd, std::uint64_t first, std::uint64_t length) {
  std::vector<char> chunk(256 * 1024);
  std::uint64_t remaining = length;
  off_t offset = static_cast<off_t>(first);
  while (remaining) {
    // pread takes its own offset and leaves the descriptor's position alone. A length of 600 KiB
    // goes out as 256, 256 and 88 KiB; reaching the file's end early gives 0 and fails.
    ssize_t n = ::pread(file_fd, chunk.data(), std::min<std::uint64_t>(chunk.size(), remaining), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !send(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) return false;
    remaining -= static_cast<std::uint64_t>(n);
    offset += n;
  }
  return true;
}

bool HttpConnection::read_body(std::uint64_t length, std::string& out) {
  out.clear();
  out.reserve(length);
  // The polling thread may have read part of the body along with the head, so those bytes come
  // first. With length 10 and 4 bytes buffered, 6 more come from the socket; with 50 buffered, 40
  // stay for the next request.
  const std::size_t buffered = std::min<std::uint64_t>(length, buffer_.size());
  out.append(buffer_, 0, buffered);
  buffer_.erase(0, buffered);
  while (out.size() < length) {
    pollfd p{fd_, POLLIN, 0};
    // The 30 seconds apply to each wait for more bytes, not to the body as a whole.
    if (::poll(&p, 1, 30000) <= 0) return false;
    const std::size_t want = std::min<std::uint64_t>(length - out.size(), 1 << 20);
    const std::size_t at = out.size();
    // Grows by at most 1 MiB per read, then trims to what arrived. After a failure the tail may be
    // filler, so out is meaningful only on true.
    out.resize(at + want);
    ssize_t n = ::recv(fd_, out.data() + at, want, 0);
    if (n <= 0) return false;
    out.resize(at + static_cast<std::size_t>(n));
  }
  return true;
}

void LoopbackHttpServer::start() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("asset server: socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 128) != 0) {
    // The error text is taken before close, which may overwrite errno.
    std::string err = std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    throw std::runtime_error("asset server: bind: " + err);
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // Port 0 let the kernel choose, so the real port is known only after getsockname.
  port_ = ntohs(addr.sin_port);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    std::string err = std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    throw std::runtime_error("asset server: eventfd: " + err);
  }
  // Must be set before the thread starts, because poll_loop ends as soon as it sees false.
  running_ = true;
  thread_ = start_thread([this] { poll_loop(); });
}

void LoopbackHttpServer::stop() {
  // The exchange makes a second stop, such as the destructor's, or a stop without a start, return
  // at once.
  if (!running_.exchange(false)) return;
  std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
  // The polling thread goes first because it alone adds to workers_ and ready_; after this join
  // neither can grow.
  if (thread_.joinable()) thread_.join();  // it closes the connections it watches
  ::close(listen_fd_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes every worker out of its reads and writes; each closes its own socket.
    for (int fd : serving_) ::shutdown(fd, SHUT_RDWR);
    for (const Ready& r : ready_) ::close(r.fd);
    ready_.clear();
  }
  // The mutex was taken after running_ became false, so a worker is either already waiting and
  // gets this notice, or will see the flag when it next checks.
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  // A worker may have handed these back after the polling thread's last pass. The eventfd is
  // closed only after the workers are joined, since serve writes to it.
  for (const Waiting& w : returned_) ::close(w.fd);
  returned_.clear();
  ::close(wake_fd_);
  wake_fd_ = -1;
}

namespace {

// A request head without its blank line. Two Content-Length headers make it malformed: which
// one counts decides where the next request starts.
std::optional<HttpRequest> parse_head(std::string_view head) {
  std::istringstream in{std::string(head)};
  HttpRequest r;
  std::string line, version;
  std::getline(in, line);
  std::istringstream first(line);
  first >> r.method >> r.target >> version;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    // Only leading spaces go. For a value of nothing but spaces the search gives npos, and erase
    // then clears it all.
    value.erase(0, value.find_first_not_of(' '));
    if (name == "content-length" && r.headers.count(name)) return std::nullopt;
    // Any other repeated header keeps its last value.
    r.headers[name] = value;
  }
  return r;
}

constexpr std::size_t kMaxHead = 16384;

}  // namespace

void LoopbackHttpServer::poll_loop() {
  std::vector<pollfd> fds;
  while (running_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Waiting& w : returned_) waiting_.push_back(std::move(w));
      returned_.clear();
    }
    // A connection handed back with the next head already read goes on at once.
    for (std::size_t i = 0; i < waiting_.size();) {
      // When advance removes entry i, the last entry moves into its place, so i stays put to visit
      // that one too.
      if (waiting_[i].buffer.empty() || !advance(i)) ++i;
    }
    const auto now = Clock::now();
    for (std::size_t i = 0; i < waiting_.size();) {
      if (waiting_[i].deadline <= now) {
        close_waiting(i);
      } else {
        ++i;
      }
    }
    auto next = now + std::chrono::seconds(1);
    fds.assign({pollfd{listen_fd_, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}});
    for (const Waiting& w : waiting_) {
      fds.push_back(pollfd{w.fd, POLLIN, 0});
      next = std::min(next, w.deadline);
    }
    // The cast drops fractions, so 0.4 ms left would become a zero timeout and a busy loop; adding
    // 1 makes poll sleep past the deadline.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0) continue;
    if (!running_) break;
    if (fds[1].revents) {
      // One read resets the counter however many workers wrote to it. Left unread, it would make
      // every later poll return at once.
      std::uint64_t count;
      (void)::read(wake_fd_, &count, sizeof count);
    }
    // Connections first, from the last: closing one moves the last into its place.
    for (std::size_t i = fds.size(); i-- > 2;) {
      if (fds[i].revents) advance(i - 2);
    }
    // Comes last because it appends to waiting_ and may evict from it, which would break the match
    // between fds[i] and waiting_[i - 2].
    if (fds[0].revents) accept_new();
  }
  for (const Waiting& w : waiting_) ::close(w.fd);
  waiting_.clear();
}

void LoopbackHttpServer::accept_new() {
  // A few at a time, reading each one's head at once if it came with the connection: a flood of
  // new connections cannot push out one of the page's before its head is read.
  for (int i = 0; i < 16; ++i) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the oldest stranger gives way, or the connection waits its turn.
      if ((errno == EMFILE || errno == ENFILE) && make_room(0xffffffffu, true)) continue;
      return;
    }
    const std::uint32_t client = ntohl(peer.sin_addr.s_addr);
    if (!make_room(client)) {
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Until its first byte a new connection may wait as an idle one does (browsers open
    // connections ahead of their requests); from that byte on, its head has a few seconds.
    waiting_.push_back(Waiting{fd, client, false, {}, Clock::now() + limits_.idle_time, false});
    advance(waiting_.size() - 1);
  }
}

// Oldest means the earliest deadline, and marked connections are never chosen. With the default
// limits, a client with 128 unmarked ones waiting loses its own earliest; at 256 waiting in total
// the earliest of anyone's goes, and if all are marked the newcomer is refused.
bool LoopbackHttpServer::make_room(std::uint32_t client, bool evict) {
  // The oldest connection that never showed the secret gives way, first among the client's own.
  std::size_t mine = 0;
  std::optional<std::size_t> oldest_mine, oldest;
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    if (waiting_[i].trusted) continue;
    if (!oldest || waiting_[i].deadline < waiting_[*oldest].deadline) oldest = i;
    if (waiting_[i].client != client) continue;
    ++mine;
    if (!oldest_mine || waiting_[i].deadline < waiting_[*oldest_mine].deadline) oldest_mine = i;
  }
  if (mine >= limits_.untrusted_per_client && oldest_mine) {
    close_waiting(*oldest_mine);
    return true;
  }
  if (waiting_.size() < limits_.connections && !evict) return true;
  if (!oldest) return false;
  close_waiting(*oldest);
  return true;
}

void LoopbackHttpServer::close_waiting(std::size_t index) {
  ::close(waiting_[index].fd);
  waiting_[index] = std::move(waiting_.back());
  waiting_.pop_back();
}

bool LoopbackHttpServer::advance(std::size_t index) {
  Waiting& w = waiting_[index];
  for (;;) {
    const std::size_t end = w.buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      auto request = parse_head(std::string_view(w.buffer).substr(0, end));
      w.buffer.erase(0, end + 4);
      hand_to_worker(std::move(w), std::move(request));
      waiting_[index] = std::move(waiting_.back());
      waiting_.pop_back();
      return true;
    }
    // Checked between reads of up to 4096 bytes, so the buffer can reach 20480 bytes, and a head
    // whose end lies within that still passes.
    if (w.buffer.size() > kMaxHead) break;
    char chunk[4096];
    // Accepted sockets are blocking, so MSG_DONTWAIT keeps one silent client from holding up the
    // polling thread.
    const ssize_t n = ::recv(w.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    if (n <= 0) break;
    if (!w.started) {
      // The connection was idle until now: its head gets a few seconds from here.
      w.started = true;
      // The minimum means a first byte can only shorten the wait: at 10 s of a 30 s wait the
      // deadline becomes 15 s, at 28 s it stays 30 s.
      w.deadline = std::min(w.deadline, Clock::now() + limits_.head_time);
    }
    w.buffer.append(chunk, static_cast<std::size_t>(n));
  }
  close_waiting(index);
  return true;
}

void LoopbackHttpServer::hand_to_worker(Waiting&& w, std::optional<HttpRequest> request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(Ready{w.fd, w.client, w.trusted, std::move(w.buffer), std::move(request)});
    // Workers start as requests need them, up to the pool's size.
    if (ready_.size() > idle_ && workers_.size() < kWorkers) workers_.push_back(start_thread([this] { work(); }));
  }
  wake_.notify_one();
}

void LoopbackHttpServer::work() {
  for (;;) {
    std::optional<Ready> ready;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      wake_.wait(lock, [this] { return !running_ || !ready_.empty(); });
      --idle_;
      if (!running_) return;
      ready = std::move(ready_.front());
      ready_.pop_front();
      // Inserted under the same lock as the running_ check, so stop finds every descriptor a
      // worker has taken and can shut it down.
      serving_.insert(ready->fd);
    }
    serve(std::move(*ready));
  }
}

void LoopbackHttpServer::serve(Ready ready) {
  HttpConnection connection(ready.fd, running_);
  connection.buffer_ = std::move(ready.buffer);
  connection.trusted_ = ready.trusted;
  // A handler that answers true must have read the whole body, because what remains in the buffer
  // is parsed as the next head. After a malformed head the next start is unknown, so the
  // connection ends.
  const bool go_on = ready.request ? handler_(connection, *ready.request)
                                   : (connection.send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                                                      "Connection: close\r\n\r\n"),
                                      false);
  std::lock_guard<std::mutex> lock(mutex_);
  // Removed before the close, under the lock, so stop can't shut down a number the system has
  // since given to another socket.
  serving_.erase(ready.fd);
  if (!go_on || !running_) {
    ::close(ready.fd);
    return;
  }
  // The mark travels with the connection from request to request. Without it the next request has
  // 5 s by default instead of 30.
  const auto wait = connection.trusted_ ? limits_.idle_time : limits_.head_time;
  returned_.push_back(
      Waiting{ready.fd, ready.client, connection.trusted_, std::move(connection.buffer_), Clock::now() + wait, false});
  std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
}

}  // namespace hym::platform
