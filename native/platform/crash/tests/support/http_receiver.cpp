/*
 * Accepts HTTP requests on a loopback port and keeps them for tests to inspect, along with helpers
 * that build a matching endpoint and split an envelope. One background thread handles one
 * connection at a time, so requests are stored in the order they were accepted. The mutex guards
 * the stored requests and the stop flag, and each stored request wakes the callers of wait_for.
 */
#include "support/http_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace hym::crash::testing {

HttpReceiver::HttpReceiver() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0)
    throw std::runtime_error("receiver cannot listen");
  socklen_t len = sizeof addr;
  // The port was left at 0, so the system picked a free one at bind; this reads it back.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() needs the listening socket.
  thread_ = std::thread([this] { serve(); });
}

HttpReceiver::~HttpReceiver() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Joined before the socket is closed, as serve() still polls it. An idle loop sees the flag
  // within about 50 ms.
  thread_.join();
  close(listen_fd_);
}

bool HttpReceiver::wait_for(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // True at once if enough requests have already arrived, false when the limit passes first.
  return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

std::vector<Request> HttpReceiver::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpReceiver::serve() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string data;
    char chunk[65536];
    Request req;
    std::size_t header_end = std::string::npos, length = 0;
    for (;;) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      data.append(chunk, static_cast<std::size_t>(n));
      // Searches all data so far, since the blank line may be split between two reads.
      if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
        std::string head = data.substr(0, header_end);
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        req.method = first.substr(0, first.find(' '));
        req.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        // at stands on the line break before a header. After a 16-byte request line, "Host: a"
        // starts at 18 and next is 25, giving 25 - 16 - 2 = 7 characters.
        for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
          std::size_t next = head.find("\r\n", at + 2);
          std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
          auto colon = line.find(':');
          if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Header names ignore case in HTTP; lower case gives lookups one spelling.
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            req.headers[name] = value;
          }
          at = next;
        }
        length = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
      }
      // The length decides the end, because the sender may keep the connection open while it waits
      // for the answer.
      if (header_end != std::string::npos && data.size() >= header_end + 4 + length) break;
    }
    if (header_end != std::string::npos) req.body = data.substr(header_end + 4, length);
    // Recorded before it is answered: a sender that has its answer (a process that flushed and
    // ended) must find its request in requests().
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(req));
    }
    arrived_.notify_all();
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a sender that has gone into an error instead of a SIGPIPE that would end
    // the test program.
    send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
    close(fd);
  }
}

std::string receiver_dsn(const HttpReceiver& receiver, const std::string& project) {
  return "http://" + test_key + "@127.0.0.1:" + std::to_string(receiver.port()) + "/" + project;
}

ParsedEnvelope parse_envelope(const std::string& body) {
  ParsedEnvelope env;
  std::size_t at = body.find('\n');
  env.header = body.substr(0, at);
  ++at;
  while (at < body.size()) {
    std::size_t line_end = body.find('\n', at);
    std::string item = body.substr(at, line_end - at);
    auto length = nlohmann::json::parse(item).at("length").get<std::size_t>();
    // The payload is cut by its stated length, so it may contain line breaks. With line_end 35 and
    // length 2 it starts at 36, and the next item at 39, past the closing line break.
    env.items.emplace_back(item, body.substr(line_end + 1, length));
    at = line_end + 1 + length + 1;
  }
  return env;
}

}  // namespace hym::crash::testing
