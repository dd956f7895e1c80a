#include "asset_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/core/percent.h"
#include "platform/core/signal_stack.h"

namespace hym::platform {
namespace fs = std::filesystem;

std::string random_token(std::size_t bytes) {
  std::random_device rd;  // the kernel's random source
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    unsigned v = rd() & 0xff;
    out += hex[v >> 4];
    out += hex[v & 15];
  }
  return out;
}

std::string media_type_for(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".mp3", "audio/mpeg"},    {".m4a", "audio/mp4"},         {".mp4", "video/mp4"},   {".aac", "audio/aac"},
      {".ogg", "audio/ogg"},     {".opus", "audio/ogg"},        {".wav", "audio/wav"},   {".flac", "audio/flac"},
      {".aif", "audio/aiff"},    {".aiff", "audio/aiff"},       {".webm", "audio/webm"}, {".png", "image/png"},
      {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"},       {".webp", "image/webp"}, {".gif", "image/gif"},
      {".svg", "image/svg+xml"}, {".json", "application/json"}, {".txt", "text/plain"}};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

AssetServer::AssetServer(ScopeCheck allowed, std::string page_origin)
    : allowed_(std::move(allowed)), page_origin_(std::move(page_origin)), token_(random_token(16)) {}

AssetServer::~AssetServer() { stop(); }

void AssetServer::start() {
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

void AssetServer::stop() {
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

std::string AssetServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string AssetServer::base_url() const { return origin() + "/" + token_; }

void AssetServer::accept_loop() {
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

void AssetServer::work() {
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

bool send_all(int fd, const char* data, std::size_t len) {
  while (len) {
    ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// Sends `length` bytes of the file from `first` as they are read; false when either side fails
// (a file that shrank meanwhile ends the connection short of its announced length).
bool send_file_range(int fd, int file_fd, std::uint64_t first, std::uint64_t length) {
  std::vector<char> chunk(256 * 1024);
  std::uint64_t remaining = length;
  off_t offset = static_cast<off_t>(first);
  while (remaining) {
    ssize_t n = ::pread(file_fd, chunk.data(), std::min<std::uint64_t>(chunk.size(), remaining), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !send_all(fd, chunk.data(), static_cast<std::size_t>(n))) return false;
    remaining -= static_cast<std::uint64_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

struct Request {
  std::string method, target;
  std::map<std::string, std::string> headers;  // lower-case names
};

namespace {

std::optional<Request> read_request(int fd, std::string& buffer) {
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
  Request r;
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

// A byte position: decimal digits only (no sign, blank or "+", which the standard number
// readers would take).
bool parse_position(const std::string& text, std::uint64_t& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// "bytes=a-b", "bytes=a-", "bytes=-n" against a file of size; false when malformed or
// unsatisfiable.
bool parse_range(const std::string& spec, std::uint64_t size, std::uint64_t& first, std::uint64_t& last) {
  if (spec.rfind("bytes=", 0) != 0 || spec.find(',') != std::string::npos) return false;
  std::string r = spec.substr(6);
  auto dash = r.find('-');
  if (dash == std::string::npos) return false;
  std::string a = r.substr(0, dash), b = r.substr(dash + 1);
  if (a.empty()) {
    std::uint64_t n = 0;
    if (!parse_position(b, n) || n == 0 || size == 0) return false;
    first = n >= size ? 0 : size - n;
    last = size - 1;
    return true;
  }
  std::uint64_t end = 0;
  if (!parse_position(a, first) || (!b.empty() && !parse_position(b, end))) return false;
  last = b.empty() ? size - 1 : std::min<std::uint64_t>(end, size - 1);
  return first < size && last >= first;
}

}  // namespace

void AssetServer::serve(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string buffer;
  while (running_) {
    auto req = read_request(fd, buffer);
    if (!req) return;
    std::string cors = "Access-Control-Allow-Origin: " + page_origin_ + "\r\nVary: Origin\r\n";
    auto answer = [&](int status, const char* reason) {
      std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + cors +
                         "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n";
      return send_all(fd, head.data(), head.size());
    };
    if (req->method == "OPTIONS") {
      std::string head = "HTTP/1.1 204 No Content\r\n" + cors +
                         "Access-Control-Allow-Methods: GET, HEAD, POST\r\n"
                         "Access-Control-Allow-Headers: Range, Content-Type, X-Hym-Args, X-Hym-Token\r\n"
                         "Access-Control-Max-Age: 600\r\nContent-Length: 0\r\n\r\n";
      if (!send_all(fd, head.data(), head.size())) return;
      continue;
    }
    if (req->method == "POST") {
      if (!serve_ipc(fd, *req, buffer, cors)) return;
      continue;
    }
    if (req->method != "GET" && req->method != "HEAD") {
      if (!answer(405, "Method Not Allowed")) return;
      continue;
    }
    // /<token><percent-encoded absolute path>
    std::string target = req->target.substr(0, req->target.find('?'));
    const std::string prefix = "/" + token_;
    const std::optional<std::string> path =
        target.rfind(prefix, 0) == 0 ? percent_decode(target.substr(prefix.size())) : std::nullopt;
    if (!path || path->empty() || (*path)[0] != '/') {
      if (!answer(404, "Not Found")) return;
      continue;
    }
    std::error_code ec;
    fs::path file = fs::weakly_canonical(fs::path(*path), ec);  // resolves "..", symlinks
    if (ec || !allowed_(file)) {
      if (!answer(403, "Forbidden")) return;
      continue;
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      if (!answer(404, "Not Found")) return;
      continue;
    }
    int file_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (file_fd < 0) {
      if (!answer(404, "Not Found")) return;
      continue;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t first = 0, last = size ? size - 1 : 0;
    int status = 200;
    auto range = req->headers.find("range");
    if (range != req->headers.end()) {
      if (!parse_range(range->second, size, first, last)) {
        std::string head = "HTTP/1.1 416 Range Not Satisfiable\r\n" + cors + "Content-Range: bytes */" +
                           std::to_string(size) + "\r\nContent-Length: 0\r\n\r\n";
        ::close(file_fd);
        if (!send_all(fd, head.data(), head.size())) return;
        continue;
      }
      status = 206;
    }
    const std::uint64_t length = size ? last - first + 1 : 0;
    std::string head = "HTTP/1.1 " + std::string(status == 206 ? "206 Partial Content" : "200 OK") + "\r\n" + cors +
                       "Content-Type: " + media_type_for(file) +
                       "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) +
                       "\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n";
    if (status == 206) {
      head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
              std::to_string(size) + "\r\n";
    }
    head += "\r\n";
    bool ok = send_all(fd, head.data(), head.size());
    if (ok && req->method == "GET") ok = send_file_range(fd, file_fd, first, length);
    ::close(file_fd);
    if (!ok) return;
  }
}

namespace {

// Hands the answer from the UI thread to the worker that writes it.
class LoopbackReply : public BinaryReply {
 public:
  struct Answer {
    int status;
    std::string content_type, body;
    std::shared_ptr<OpenFile> file;  // when set, the body is the file's bytes
  };
  void send(int status, const std::string& content_type, std::string body) override {
    promise_.set_value(Answer{status, content_type, std::move(body), nullptr});
  }
  void send_file(const std::string& content_type, std::shared_ptr<OpenFile> file) override {
    promise_.set_value(Answer{200, content_type, {}, std::move(file)});
  }
  std::future<Answer> answer() { return promise_.get_future(); }

 private:
  std::promise<Answer> promise_;
};

const char* reason_for(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    default: return "Internal Server Error";
  }
}

}  // namespace

bool AssetServer::serve_ipc(int fd, const Request& req, std::string& buffer, const std::string& cors) {
  auto refuse = [&](int status, const char* reason, bool go_on) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + cors +
                       "Content-Length: 0\r\nConnection: " + (go_on ? "keep-alive" : "close") + "\r\n\r\n";
    return send_all(fd, head.data(), head.size()) && go_on;
  };
  const std::string prefix = "/" + token_ + kBinaryIpcPrefix;
  const std::string target = req.target.substr(0, req.target.find('?'));
  // The body is never read when the call is refused: the connection ends with the answer.
  if (!ipc_ || target.rfind(prefix, 0) != 0) return refuse(404, "Not Found", false);
  if (req.headers.count("transfer-encoding")) return refuse(411, "Length Required", false);
  std::uint64_t length = 0;
  auto declared = req.headers.find("content-length");
  if (declared != req.headers.end() && !parse_position(declared->second, length))
    return refuse(400, "Bad Request", false);
  if (length > kMaxIpcBody) return refuse(413, "Content Too Large", false);

  auto body = std::make_shared<std::string>();
  body->reserve(length);
  const std::size_t buffered = std::min<std::uint64_t>(length, buffer.size());
  body->append(buffer, 0, buffered);
  buffer.erase(0, buffered);
  while (body->size() < length) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return false;
    const std::size_t want = std::min<std::uint64_t>(length - body->size(), 1 << 20);
    const std::size_t at = body->size();
    body->resize(at + want);
    ssize_t n = ::recv(fd, body->data() + at, want, 0);
    if (n <= 0) return false;
    body->resize(at + static_cast<std::size_t>(n));
  }

  BinaryCall call;
  call.path = target.substr(prefix.size() - std::strlen(kBinaryIpcPrefix));
  auto header = [&](const char* name) {
    auto it = req.headers.find(name);
    return it == req.headers.end() ? std::string() : it->second;
  };
  call.token = header("x-hym-token");
  call.args = header("x-hym-args");
  call.page_url = header("origin");
  call.read_body = [body] { return std::move(*body); };
  auto reply = std::make_shared<LoopbackReply>();
  auto pending = reply->answer();
  ipc_(std::move(call), std::move(reply));
  while (pending.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (!running_) return false;
  }
  LoopbackReply::Answer answer;
  try {
    answer = pending.get();
  } catch (const std::future_error&) {
    answer = {500, "application/json", "\"request dropped\"", nullptr};
  }
  std::uint64_t file_size = 0;
  if (answer.file) {
    struct stat st {};
    if (::fstat(answer.file->fd(), &st) == 0) {
      file_size = static_cast<std::uint64_t>(st.st_size);
    } else {
      answer = {500, "application/json", "\"the file cannot be read\"", nullptr};
    }
  }
  const std::uint64_t answer_length = answer.file ? file_size : answer.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_for(answer.status) + "\r\n" + cors +
                     "Content-Type: " + answer.content_type + "\r\nContent-Length: " + std::to_string(answer_length) +
                     "\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n\r\n";
  if (!send_all(fd, head.data(), head.size())) return false;
  return answer.file ? send_file_range(fd, answer.file->fd(), 0, answer_length)
                     : send_all(fd, answer.body.data(), answer.body.size());
}

}  // namespace hym::platform
