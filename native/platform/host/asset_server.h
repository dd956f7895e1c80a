// The asset protocol: a loopback HTTP server that hands local files to the page (media
// elements cannot play from custom schemes). Every address carries a per-run random token,
// and only files that the asset scope admits are served. It also carries the binary transport
// (binary_transport.h): WebKit moves large bodies over loopback HTTP much faster than over a
// custom scheme.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/binary_transport.h"
#include "platform/host/http_server.h"

namespace hym::platform {

class AssetServer {
 public:
  using ScopeCheck = std::function<bool(const std::filesystem::path&)>;
  using IpcHandler = BinaryTransport::Handler;
  static constexpr std::uint64_t kMaxIpcBody = BinaryTransport::kMaxBody;
  // page_origin: the origin allowed to read answers from scripts (CORS), e.g. "app://localhost".
  AssetServer(ScopeCheck allowed, std::string page_origin, HttpLimits limits = {});
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  // Binds 127.0.0.1 on an ephemeral port; throws std::runtime_error on failure.
  void start();
  // Before start(): where calls of the binary transport go (none: they are answered 404), and
  // the IPC token that they must carry.
  void set_ipc_handler(IpcHandler handler, std::string ipc_token) {
    ipc_.set_handler(std::move(handler), std::move(ipc_token));
  }
  // Closes the listening socket and every connection, and joins every thread of the server.
  void stop();
  // "http://127.0.0.1:<port>" and the address prefix with the token, "http://127.0.0.1:<port>/<token>".
  std::string origin() const;
  std::string base_url() const;
  const std::string& token() const { return token_; }

 private:
  bool handle(HttpConnection& connection, const HttpRequest& request);
  // Answers a GET or HEAD of a local file; false when the connection cannot go on.
  bool serve_file(HttpConnection& connection, const HttpRequest& request, const std::string& cors);

  ScopeCheck allowed_;
  std::string page_origin_;
  std::string token_;
  BinaryTransport ipc_;
  LoopbackHttpServer server_;
};

}  // namespace hym::platform
