// The asset protocol: a loopback HTTP server that hands local files to the page (media
// elements cannot play from custom schemes). Every address carries a per-run random token,
// and only files that the asset scope admits are served. It also carries the binary transport
// (binary_call.h): WebKit moves large bodies over loopback HTTP much faster than over a
// custom scheme.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/binary_call.h"

namespace hym::platform {

class AssetServer {
 public:
  using ScopeCheck = std::function<bool(const std::filesystem::path&)>;
  // Takes a call of the binary transport; called on a worker, which writes the answer once
  // the reply is sent.
  using IpcHandler = std::function<void(BinaryCall, std::shared_ptr<BinaryReply>)>;
  // The largest request body of the binary transport.
  static constexpr std::uint64_t kMaxIpcBody = 1ull << 30;
  // page_origin: the origin allowed to read answers from scripts (CORS), e.g. "app://localhost".
  AssetServer(ScopeCheck allowed, std::string page_origin);
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  // Binds 127.0.0.1 on an ephemeral port; throws std::runtime_error on failure.
  void start();
  // Before start(): where calls of the binary transport go (none: they are answered 404).
  void set_ipc_handler(IpcHandler handler) { ipc_ = std::move(handler); }
  // Closes the listening socket and every connection, and joins every thread of the server.
  void stop();
  // "http://127.0.0.1:<port>" and the address prefix with the token, "http://127.0.0.1:<port>/<token>".
  std::string origin() const;
  std::string base_url() const;
  const std::string& token() const { return token_; }

 private:
  void accept_loop();
  void work();
  void serve(int fd);
  // Answers one POST of the binary transport; false when the connection cannot go on.
  bool serve_ipc(int fd, const struct Request& req, std::string& buffer, const std::string& cors);

  // Connections are served by up to kWorkers workers, started as connections need them; a
  // connection that finds the queue full is closed at once.
  static constexpr std::size_t kWorkers = 16;
  static constexpr std::size_t kMaxWaiting = 64;

  ScopeCheck allowed_;
  IpcHandler ipc_;
  std::string page_origin_;
  std::string token_;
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

std::string random_token(std::size_t bytes);
std::string media_type_for(const std::filesystem::path& path);

}  // namespace hym::platform
