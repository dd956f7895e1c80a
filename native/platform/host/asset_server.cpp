/*
 * Serves local files and binary IPC calls to the page over loopback HTTP. handle() sees each
 * request first: it answers CORS preflights itself, passes POSTs to the binary transport and sends
 * GET and HEAD to serve_file(). That method strips the token, decodes and resolves the path, asks
 * the scope check, and only then opens the file and sends all or one range of it. The boolean
 * passed back up tells the HTTP server whether the connection can carry another request.
 */
#include "platform/host/asset_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/core/media_type.h"
#include "platform/core/percent.h"
#include "platform/core/random_token.h"

namespace hym::platform {
namespace fs = std::filesystem;

AssetServer::AssetServer(ScopeCheck allowed, std::string page_origin, HttpLimits limits)
    : allowed_(std::move(allowed)),
      page_origin_(std::move(page_origin)),
      token_(random_token(16)),
      server_([this](HttpConnection& connection, const HttpRequest& request) { return handle(connection, request); },
              limits) {}

// The server's handler captures this, so its threads are stopped before the members they use are
// destroyed.
AssetServer::~AssetServer() { stop(); }

void AssetServer::start() { server_.start(); }
void AssetServer::stop() { server_.stop(); }

std::string AssetServer::origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
std::string AssetServer::base_url() const { return origin() + "/" + token_; }

namespace {

// "bytes=a-b", "bytes=a-", "bytes=-n" against a file of size; false when malformed or
// unsatisfiable.
bool parse_range(const std::string& spec, std::uint64_t size, std::uint64_t& first, std::uint64_t& last) {
  if (spec.rfind("bytes=", 0) != 0 || spec.find(',') != std::string::npos) return false;
  std::string r = spec.substr(6);
  auto dash = r.find('-');
  if (dash == std::string::npos) return false;
  std::string a = r.substr(0, dash), b = r.substr(dash + 1);
  // Suffix form, counted from the end: "bytes=-200" of a 1000-byte file gives 800 to 999. A suffix
  // longer than the file means the whole file.
  if (a.empty()) {
    std::uint64_t n = 0;
    if (!parse_decimal(b, n) || n == 0 || size == 0) return false;
    first = n >= size ? 0 : size - n;
    last = size - 1;
    return true;
  }
  std::uint64_t end = 0;
  if (!parse_decimal(a, first) || (!b.empty() && !parse_decimal(b, end))) return false;
  // An end beyond the file is clamped: "bytes=900-2000" of 1000 bytes gives 900 to 999. For an
  // empty file size - 1 wraps around, but first < size then fails and the range is refused.
  last = b.empty() ? size - 1 : std::min<std::uint64_t>(end, size - 1);
  return first < size && last >= first;
}

}  // namespace

bool AssetServer::handle(HttpConnection& connection, const HttpRequest& req) {
  // Only the page knows the token: its connections may stay open between requests.
  if (req.target.rfind("/" + token_ + "/", 0) == 0) connection.mark_trusted();
  const std::string cors = "Access-Control-Allow-Origin: " + page_origin_ + "\r\nVary: Origin\r\n";
  // Preflights are answered before any path or token check. The listed headers are those the page
  // needs for ranges and binary calls.
  if (req.method == "OPTIONS") {
    return connection.send("HTTP/1.1 204 No Content\r\n" + cors +
                           "Access-Control-Allow-Methods: GET, HEAD, POST\r\n"
                           "Access-Control-Allow-Headers: Range, Content-Type, X-Hym-Args, X-Hym-Token\r\n"
                           "Access-Control-Max-Age: 600\r\nContent-Length: 0\r\n\r\n");
  }
  if (req.method == "POST") return ipc_.serve(connection, req, "/" + token_ + kBinaryIpcPrefix, cors);
  if (req.method != "GET" && req.method != "HEAD") {
    return connection.send("HTTP/1.1 405 Method Not Allowed\r\n" + cors +
                           "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n");
  }
  return serve_file(connection, req, cors);
}

bool AssetServer::serve_file(HttpConnection& connection, const HttpRequest& req, const std::string& cors) {
  auto answer = [&](int status, const char* reason) {
    return connection.send("HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + cors +
                           "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n");
  };
  // /<token><percent-encoded absolute path>
  const std::string target = req.path();
  const std::string prefix = "/" + token_;
  // With token "abc", "/abc/home/a%20b.png" becomes "/home/a b.png". The decoded rest must begin
  // with a slash, which also refuses a longer first segment such as "/abcd/home".
  const std::optional<std::string> path =
      target.rfind(prefix, 0) == 0 ? percent_decode(target.substr(prefix.size())) : std::nullopt;
  if (!path || path->empty() || (*path)[0] != '/') return answer(404, "Not Found");
  std::error_code ec;
  fs::path file = fs::weakly_canonical(fs::path(*path), ec);  // resolves "..", symlinks
  // The scope judges the resolved path, the same one that is opened below; testing the requested
  // text would let ".." or a symlink lead outside the scope.
  if (ec || !allowed_(file)) return answer(403, "Forbidden");
  struct stat st {};
  // Only regular files pass. Opening a FIFO, for instance, could block the worker.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return answer(404, "Not Found");
  int file_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (file_fd < 0) return answer(404, "Not Found");
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // For an empty file last stays 0, and length below is set to 0 separately, since last - first +
  // 1 would claim one byte.
  std::uint64_t first = 0, last = size ? size - 1 : 0;
  int status = 200;
  auto range = req.headers.find("range");
  if (range != req.headers.end()) {
    if (!parse_range(range->second, size, first, last)) {
      ::close(file_fd);
      return connection.send("HTTP/1.1 416 Range Not Satisfiable\r\n" + cors + "Content-Range: bytes */" +
                             std::to_string(size) + "\r\nContent-Length: 0\r\n\r\n");
    }
    status = 206;
  }
  // Both ends are inclusive: 0 to 99 is 100 bytes, reported as "bytes 0-99/1000" for a 1000-byte
  // file.
  const std::uint64_t length = size ? last - first + 1 : 0;
  std::string head = "HTTP/1.1 " + std::string(status == 206 ? "206 Partial Content" : "200 OK") + "\r\n" + cors +
                     "Content-Type: " + local_file_type_for(file.string()) +
                     "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) +
                     "\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n";
  if (status == 206) {
    head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size) +
            "\r\n";
  }
  head += "\r\n";
  bool ok = connection.send(head);
  // HEAD gets the same header lines, including the length, but no body.
  if (ok && req.method == "GET") ok = connection.send_file_range(file_fd, first, length);
  ::close(file_fd);
  return ok;
}

}  // namespace hym::platform
