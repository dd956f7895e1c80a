// The crash reporter's dump server: serves main processes on a Unix socket, writes a
// minidump of a process that reports a crash and sends it through the client.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/crash/scope.h"

namespace hym::crash {

class Client;

class DumpServer {
 public:
  DumpServer(std::filesystem::path socket_path, std::filesystem::path crash_dir, std::shared_ptr<Client> client,
             std::chrono::milliseconds idle_limit = std::chrono::milliseconds(5000));
  ~DumpServer();  // removes the socket
  DumpServer(const DumpServer&) = delete;
  DumpServer& operator=(const DumpServer&) = delete;

  // Binds the socket (only this user may connect); throws std::runtime_error.
  void listen();
  // Serves until no main process has been heard from for the idle limit.
  void run();

 private:
  struct Connection;
  bool read_from(Connection& conn);
  void handle_frame(Connection& conn, unsigned char kind, const std::string& payload);
  void handle_crash(Connection& conn, const std::string& payload);

  std::filesystem::path socket_path_, crash_dir_;
  std::shared_ptr<Client> client_;
  std::chrono::milliseconds idle_limit_;
  int listen_fd_ = -1;
  std::map<int, std::unique_ptr<Connection>> connections_;
  std::map<pid_t, Scope> scopes_;  // mirrored scope of each main process
};

}  // namespace hym::crash
