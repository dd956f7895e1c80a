#include "platform/host/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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

std::string HttpRequest::header(const std::string& lower_case_name) const {
  auto it = headers.find(lower_case_name);
  return it == headers.end() ? std::string() : it->second;
}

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
  const std::size_t buffered = std::min<std::uint64_t>(length, buffer_.size());
  out.append(buffer_, 0, buffered);
  buffer_.erase(0, buffered);
  while (out.size() < length) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return false;
    const std::size_t want = std::min<std::uint64_t>(length - out.size(), 1 << 20);
    const std::size_t at = out.size();
    out.resize(at + want);
    ssize_t n = ::recv(fd_, out.data() + at, want, 0);
    if (n <= 0) return false;
    out.resize(at + static_cast<std::size_t>(n));
  }
  return true;
}

void LoopbackHttpServer::start() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("asset server: socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    std::string err = std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    throw std::runtime_error("asset server: bind: " + err);
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  running_ = true;
  thread_ = start_thread([this] { accept_loop(); });
}

void LoopbackHttpServer::stop() {
  if (!running_.exchange(false)) return;
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes every worker out of its reads and writes; each closes its own socket.
    for (int fd : serving_) ::shutdown(fd, SHUT_RDWR);
    for (int fd : waiting_) ::close(fd);
    waiting_.clear();
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void LoopbackHttpServer::accept_loop() {
  while (running_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (waiting_.size() >= kMaxWaiting) {
        ::close(fd);
        continue;
      }
      waiting_.push_back(fd);
      // Workers start as connections need them, up to the pool's size.
      if (waiting_.size() > idle_ && workers_.size() < kWorkers) workers_.push_back(start_thread([this] { work(); }));
    }
    wake_.notify_one();
  }
}

void LoopbackHttpServer::work() {
  for (;;) {
    int fd = -1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      wake_.wait(lock, [this] { return !running_ || !waiting_.empty(); });
      --idle_;
      if (!running_) return;
      fd = waiting_.front();
      waiting_.pop_front();
      serving_.insert(fd);
    }
    serve(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      serving_.erase(fd);
    }
    ::close(fd);
  }
}

namespace {

std::optional<HttpRequest> read_request(int fd, std::string& buffer) {
  std::size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > 16384) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return std::nullopt;  // idle keep-alive connection
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  std::istringstream in(buffer.substr(0, end));
  buffer.erase(0, end + 4);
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
    value.erase(0, value.find_first_not_of(' '));
    r.headers[name] = value;
  }
  return r;
}

}  // namespace

void LoopbackHttpServer::serve(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  HttpConnection connection(fd, running_);
  while (running_) {
    auto req = read_request(fd, connection.buffer_);
    if (!req || !handler_(connection, *req)) return;
  }
}

}  // namespace hym::platform
