/*
 * Answers HTTP requests over loopback: one acceptor thread gives each connection a worker thread,
 * which handles a single request and closes the socket. The worker records the request and picks a
 * response under the mutex, then sends it without the lock, shaped by its delays, cuts and stalls.
 * That mutex guards the routes, fallback, request record, worker list and open descriptors.
 * Stopping relies on a pipe that ends the polls and on shutting down open sockets, so that the
 * destructor can join the threads.
 */
#include "testing/http_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace hym::testing {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for most negative values, which
// a plain char above 127 can be.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// send may take only part of the data, so the loop goes on until nothing is left. MSG_NOSIGNAL
// turns a write to a departed client into an error; without it SIGPIPE could end the test program.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool send_all(int fd, const std::string& text) { return send_all(fd, text.data(), text.size()); }

// Digits come out lowest first, so each goes in at the front: 7000 gives 8, 5, b, 1 and reads
// 1b58. The do-while makes 0 come out as "0", not as an empty string.
std::string hex(std::size_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[value % 16]);
    value /= 16;
  } while (value > 0);
  return out;
}

// Reads the request head (and a Content-Length body); false when the client left first.
bool read_request(int fd, RecordedRequest& request) {
  std::string data;
  char buffer[8192];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  std::string head = data.substr(0, head_end);
  // A read can run past the blank line, so the start of the body may already be here.
  std::string rest = data.substr(head_end + 4);

  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  std::size_t first_space = request_line.find(' ');
  std::size_t second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  // For "GET /song?x=1 HTTP/1.1" the spaces are at 3 and 13, so the target is the 9 characters
  // from 4. Without a '?', find gives npos and the path is the whole target.
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  request.path = request.target.substr(0, request.target.find('?'));

  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      std::size_t start = value.find_first_not_of(" \t");
      value = start == std::string::npos ? "" : value.substr(start);
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = end + 2;
  }

  // Bytes already in rest count towards the length, and any beyond it are left out. Without a
  // Content-Length the body stays empty.
  if (auto length = request.header("Content-Length")) {
    std::size_t wanted = std::stoul(*length);
    while (rest.size() < wanted) {
      ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      rest.append(buffer, static_cast<std::size_t>(got));
    }
    request.body = rest.substr(0, wanted);
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name)) return value;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_values(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name)) values.push_back(value);
  return values;
}

// Adds and never replaces, so a name given twice is sent twice.
Response& Response::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Response Response::text(int status, std::string body, std::string content_type) {
  Response response;
  response.status = status;
  response.body = std::make_shared<const std::string>(std::move(body));
  response.headers.emplace_back("Content-Type", std::move(content_type));
  return response;
}

// The body is shared, not copied, so one large string can back many responses. It must not be
// null: send_response dereferences it.
Response Response::bytes(std::shared_ptr<const std::string> body) {
  Response response;
  response.body = std::move(body);
  response.headers.emplace_back("Content-Type", "application/octet-stream");
  return response;
}

Response Response::redirect(int status, std::string location) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

HttpFixtureServer::HttpFixtureServer() {
  if (::pipe(stop_pipe_) != 0) throw std::runtime_error("pipe failed");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so several servers can run at once; getsockname then
  // tells which it was.
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error(std::string("bind/listen failed: ") + std::strerror(errno));
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, since the loop uses the listening socket at once. A client that connects before
  // the thread runs waits in the backlog.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpFixtureServer::~HttpFixtureServer() {
  // The byte is never read back, so the pipe stays readable and wakes the acceptor and all waiting
  // workers alike.
  char byte = 1;
  (void)!::write(stop_pipe_[1], &byte, 1);
  // With the acceptor gone, no worker or descriptor can be added after the lists are handled
  // below.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Wakes workers blocked in recv or send, which don't watch the pipe. Closing the descriptor
    // stays the worker's job.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  // Joined without the mutex, because a worker needs it to drop its descriptor; holding it here
  // would deadlock.
  for (auto& worker : workers) worker.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string HttpFixtureServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string HttpFixtureServer::url(const std::string& target) const { return base_url() + target; }

void HttpFixtureServer::serve(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  for (auto& route : routes_)
    if (route.first == path) {
      route.second = std::move(response);
      return;
    }
  routes_.emplace_back(path, std::move(response));
}

void HttpFixtureServer::set_fallback(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

std::vector<RecordedRequest> HttpFixtureServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpFixtureServer::request_count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const RecordedRequest& r) { return r.path == path; }));
}

void HttpFixtureServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void HttpFixtureServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is checked first, so a pending connection isn't accepted once the server is closing.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Listed before the worker starts, so the worker's own removal of the descriptor can't come
    // first.
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

void HttpFixtureServer::serve_connection(int fd) {
  RecordedRequest request;
  if (read_request(fd, request)) {
    Response response = response_for(request);
    send_response(fd, response);
  }
  std::lock_guard lock(mutex_);
  // The number leaves the list before it is closed, under one lock, so the destructor can't shut
  // down a number the system has already reused.
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

Response HttpFixtureServer::response_for(const RecordedRequest& request) {
  Handler fallback;
  {
    std::lock_guard lock(mutex_);
    // Recorded before anything is sent, so a test that has its response will find the request
    // here.
    requests_.push_back(request);
    for (const auto& route : routes_)
      if (route.first == request.path) return route.second;
    fallback = fallback_;
  }
  // Called on a copy and without the mutex, so a handler may use the server's own methods and
  // doesn't hold up other connections. It can run on several workers at once.
  if (fallback)
    if (auto response = fallback(request)) return *response;
  return Response::text(404, "not found");
}

// Waits for the timeout, or until the server stops, or (when asked) until the peer closes.
// True when the wait ended for a reason other than the timeout.
bool HttpFixtureServer::wait_stop_or(int fd, std::chrono::milliseconds timeout, bool wait_for_peer_close) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Waiting for the peer ignores the timeout: only the stop pipe, the client's leaving or a poll
    // error ends it.
    if (!wait_for_peer_close && left.count() <= 0) return false;
    // Even with no events asked for, poll reports errors and hang-ups, so a broken connection can
    // end a delay early.
    pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {fd, static_cast<short>(wait_for_peer_close ? POLLIN : 0), 0}};
    int ready = ::poll(fds, 2, wait_for_peer_close ? -1 : static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready < 0;
    if (fds[0].revents != 0) return true;
    if (fds[1].revents != 0) {
      char buffer[512];
      if (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return true;  // peer gone
    }
  }
}

bool HttpFixtureServer::send_response(int fd, const Response& response) {
  if (response.head_delay.count() > 0 && wait_stop_or(fd, response.head_delay, false)) return false;

  const std::string& body = *response.body;
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     (response.reason.empty() ? reason_phrase(response.status) : response.reason) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  if (response.framing == Response::Framing::content_length)
    head += "Content-Length: " + std::to_string(response.declared_length.value_or(body.size())) + "\r\n";
  else if (response.framing == Response::Framing::chunked)
    head += "Transfer-Encoding: chunked\r\n";
  head += "Connection: close\r\n\r\n";
  if (!send_all(fd, head)) return false;

  std::size_t limit = body.size();
  // The smallest limit wins: a 50000-byte body with stall_after 10000 sends 10000 bytes. A
  // Content-Length sent above isn't reduced, so the client can tell that bytes are missing.
  if (response.cut_after) limit = std::min(limit, *response.cut_after);
  if (response.stall_after) limit = std::min(limit, *response.stall_after);
  // A step of 0 would never advance the offset.
  std::size_t step = std::max<std::size_t>(1, response.chunk_size);
  for (std::size_t offset = 0; offset < limit; offset += step) {
    std::size_t size = std::min(step, limit - offset);
    if (response.framing == Response::Framing::chunked && !send_all(fd, hex(size) + "\r\n")) return false;
    if (!send_all(fd, body.data() + offset, size)) return false;
    if (response.framing == Response::Framing::chunked && !send_all(fd, "\r\n")) return false;
    if (response.chunk_delay.count() > 0 && wait_stop_or(fd, response.chunk_delay, false)) return false;
  }
  // Comes before the cut, so with both set the connection is held. A chunked body gets no final
  // chunk here, even if all its data was sent.
  if (response.stall_after) {
    wait_stop_or(fd, std::chrono::milliseconds(0), true);
    return false;
  }
  // Returns before the final chunk, so a chunked client notices the cut too. A cut at or past the
  // body's size counts as a normal end.
  if (response.cut_after && *response.cut_after < body.size()) return false;
  if (response.framing == Response::Framing::chunked && !send_all(fd, "0\r\n\r\n")) return false;
  ::shutdown(fd, SHUT_WR);
  return true;
}

}  // namespace hym::testing
