/*
 * Receives frames from main processes over a Unix socket, mirrors their scopes and turns a crash
 * request into a minidump and a report. run() polls in a single thread; read_from() collects bytes
 * per connection and passes complete frames to handle_frame(), which updates a scope or calls
 * handle_crash(). Scopes are kept by the pid the kernel reports, so a process's connections share
 * one. A handler closes a connection by setting its fd to -1, and run() then releases the
 * descriptor. listen() must succeed before run().
 */
#include "platform/crash/dump_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/ucontext.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/crash/client.h"
#include "platform/crash/ids.h"
#include "platform/crash/minidump.h"
#include "platform/crash/snapshot.h"
#include "platform/crash/wire.h"

namespace hym::crash {
namespace {

using Clock = std::chrono::steady_clock;

// Rebuilds the crash state from the request, whose gregs array is indexed by the REG_ constants of
// ucontext.
CrashSignal signal_of(const wire::CrashRequest& req) {
  CrashSignal s;
  s.tid = req.tid;
  s.signo = req.signo;
  s.code = req.code;
  s.address = req.address;
  const auto* g = req.gregs;
  auto& r = s.regs;
  r.r8 = g[REG_R8];
  r.r9 = g[REG_R9];
  r.r10 = g[REG_R10];
  r.r11 = g[REG_R11];
  r.r12 = g[REG_R12];
  r.r13 = g[REG_R13];
  r.r14 = g[REG_R14];
  r.r15 = g[REG_R15];
  r.rdi = g[REG_RDI];
  r.rsi = g[REG_RSI];
  r.rbp = g[REG_RBP];
  r.rbx = g[REG_RBX];
  r.rdx = g[REG_RDX];
  r.rax = g[REG_RAX];
  r.rcx = g[REG_RCX];
  r.rsp = g[REG_RSP];
  r.rip = g[REG_RIP];
  r.eflags = g[REG_EFL];
  std::uint64_t segments = g[REG_CSGSFS];  // cs, gs, fs, ss, 16 bits each
  // For example, 0x002b000000000033 gives cs 0x33, gs 0, fs 0 and ss 0x2b.
  r.cs = segments & 0xffff;
  r.gs = (segments >> 16) & 0xffff;
  r.fs = (segments >> 32) & 0xffff;
  r.ss = (segments >> 48) & 0xffff;
  if (req.has_fpregs) std::memcpy(&s.fpregs, req.fpregs, sizeof s.fpregs);
  return s;
}

// The temporary folder may be shared with other users: the folder must be ours and no link.
void ensure_private_dir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir.parent_path());
  // mkdir does not fail silently on an existing entry, so EEXIST is let through and the entry is
  // examined below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create " + dir.string() + ": " + std::strerror(errno));
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    throw std::runtime_error(dir.string() + " is not a folder of this user");
}

}  // namespace

struct DumpServer::Connection {
  // Set to -1 to mark the connection closed; the key in connections_ still holds the real
  // descriptor for ::close.
  int fd = -1;
  pid_t pid = 0;
  uid_t uid = 0;
  // Bytes received but not yet handled, which may end in the middle of a frame.
  std::string inbox;
};

DumpServer::DumpServer(std::filesystem::path socket_path, std::filesystem::path crash_dir,
                       std::shared_ptr<Client> client, std::chrono::milliseconds idle_limit)
    : socket_path_(std::move(socket_path)),
      crash_dir_(std::move(crash_dir)),
      client_(std::move(client)),
      idle_limit_(idle_limit) {}

DumpServer::~DumpServer() {
  for (auto& [fd, conn] : connections_) ::close(fd);
  // Set only once listen() has succeeded, so a server that failed to bind does not remove a socket
  // file that another one is using.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
}

void DumpServer::listen() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket_path_.string();
  // The path must fit in sun_path together with its terminating zero, which the copy below
  // includes.
  if (path.empty() || path.size() >= sizeof addr.sun_path) throw std::runtime_error("invalid socket path: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  mode_t old_mask = ::umask(0077);  // the socket file is this user's alone
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Kept at once, so that later calls cannot change the error reported for bind.
  int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(bound != 0 ? bind_errno : errno));
  }
  listen_fd_ = fd;
}

void DumpServer::run() {
  // Counts from the start, so the first main process has the full idle limit in which to connect.
  auto last_heard = Clock::now();
  for (;;) {
    // Recomputed in each round, so a signal or a rejected peer does not extend the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last_heard + idle_limit_ - Clock::now());
    if (left.count() <= 0) return;

    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    // The list is built before accepting, so a connection accepted in this round is first read in
    // the next.
    for (auto& [fd, conn] : connections_) fds.push_back({fd, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;

    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      ucred cred{};
      socklen_t len = sizeof cred;
      // The kernel supplies these credentials, so the peer cannot choose the uid or the pid stored
      // with the connection.
      if (fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid()) {
        auto conn = std::make_unique<Connection>();
        conn->fd = fd;
        conn->pid = cred.pid;
        conn->uid = cred.uid;
        connections_[fd] = std::move(conn);
        last_heard = Clock::now();
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto it = connections_.find(fds[i].fd);
      if (it == connections_.end()) continue;
      // Any bytes that arrive, a heartbeat included, renew the idle limit; an end of stream does
      // not.
      if (read_from(*it->second)) last_heard = Clock::now();
      if (it->second->fd < 0) {
        ::close(it->first);
        connections_.erase(it);
      }
    }
  }
}

// Reads what is there and handles every complete frame; marks the connection closed (fd -1)
// at its end or on a malformed frame. True when something arrived.
bool DumpServer::read_from(Connection& conn) {
  char chunk[16384];
  // Does not block, so handle_crash() can call this repeatedly until nothing is left to read.
  ssize_t n = ::recv(conn.fd, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (n <= 0) {
    conn.fd = -1;
    return false;
  }
  conn.inbox.append(chunk, static_cast<std::size_t>(n));
  while (conn.inbox.size() >= sizeof(wire::FrameHeader)) {
    wire::FrameHeader header;
    std::memcpy(&header, conn.inbox.data(), sizeof header);
    // Checked before waiting for the payload, so a peer cannot make the inbox grow towards an
    // arbitrary length.
    if (header.length > wire::max_frame) {
      conn.fd = -1;
      return true;
    }
    // The rest comes with a later read: with 200 of 300 payload bytes present, the frame stays in
    // the inbox untouched.
    if (conn.inbox.size() < sizeof header + header.length) return true;
    std::string payload = conn.inbox.substr(sizeof header, header.length);
    // Removed before it is handled, so the next turn starts at the following frame; payload is a
    // copy and stays valid.
    conn.inbox.erase(0, sizeof header + header.length);
    handle_frame(conn, header.kind, payload);
    if (conn.fd < 0) break;
  }
  return true;
}

// Text that is not JSON is dropped and the connection stays open, while an unknown kind closes it,
// since the two sides then disagree on the protocol.
void DumpServer::handle_frame(Connection& conn, unsigned char kind, const std::string& payload) {
  switch (kind) {
    // Needs no action: its arrival has already made read_from() report activity.
    case wire::heartbeat: break;
    case wire::scope: {
      auto change = nlohmann::json::parse(payload, nullptr, false);
      if (!change.is_discarded()) scopes_[conn.pid].apply(change, client_->options().max_breadcrumbs);
      break;
    }
    case wire::crash: handle_crash(conn, payload); break;
    default: conn.fd = -1;
  }
}

// Validates the request, brings the process's scope up to date, writes the dump, answers and only
// then uploads. The process must still exist while take_snapshot() runs, so the answer must not
// move ahead of it.
void DumpServer::handle_crash(Connection& conn, const std::string& payload) {
  wire::CrashRequest req;
  // A process may only ask for a dump of itself.
  if (payload.size() != sizeof req) {
    conn.fd = -1;
    return;
  }
  // Copied rather than cast, since the string's buffer need not be aligned for the struct; the
  // size was checked above.
  std::memcpy(&req, payload.data(), sizeof req);
  if (req.magic != wire::crash_magic || req.pid != conn.pid) {
    conn.fd = -1;
    return;
  }

  // Breadcrumbs the process sent just before it crashed may still wait on its other connection.
  for (auto& [fd, other] : connections_)
    if (other.get() != &conn && other->pid == conn.pid)
      while (other->fd >= 0 && read_from(*other)) {
      }

  std::filesystem::path file = crash_dir_ / (random_uuid() + ".dmp");
  char answer = wire::dump_written;
  try {
    // Inside the try block, so an unusable folder is also answered with dump_failed instead of
    // leaving the process without a reply.
    ensure_private_dir(crash_dir_);  // dumps hold process memory
    write_minidump(file, take_snapshot(req.pid, signal_of(req)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crash reporter: no dump written: %s\n", e.what());
    answer = wire::dump_failed;
  }
  // Only now may the crashed process end.
  wire::send_all(conn.fd, &answer, 1);
  // The report is queued after the answer, so the crashed process does not wait for it.
  if (answer == wire::dump_written) {
    auto scope = scopes_.find(req.pid);
    client_->capture_minidump(file, scope != scopes_.end() ? scope->second : Scope{});
  }
  // The system may give the pid to a later process, which must not inherit these breadcrumbs and
  // tags.
  scopes_.erase(req.pid);
}

}  // namespace hym::crash
