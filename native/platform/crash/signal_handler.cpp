#include "platform/crash/signal_handler.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/crash/wire.h"

namespace hym::crash {
namespace {

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int signal_count = sizeof crash_signals / sizeof crash_signals[0];
// Long enough for a large process; a reporter that hangs must not hold the crash forever.
constexpr int dump_wait_ms = 60000;
constexpr std::size_t alt_stack_size = 64 * 1024;
// The reporter may still be starting when a crash comes early: its socket is tried this long.
constexpr int connect_wait_ms = 3000;
constexpr long connect_retry_ns = 10 * 1000 * 1000;

// Everything the handler reads is set up before it is installed.
sockaddr_un g_address;
struct sigaction g_previous[signal_count];
bool g_installed = false;
void* g_alt_stack = nullptr;
std::atomic<pid_t> g_crashing_tid{0};
std::atomic<bool> g_reporter_reached{false};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<pid_t>::is_always_lock_free);

pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// A connection to the reporter's socket, or -1. While the reporter is starting (not reached
// yet) a refused connection is tried again for a while.
int connect_to_reporter() {
  for (int waited_ms = 0;; waited_ms += connect_retry_ns / 1000000) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&g_address), sizeof g_address) == 0) return fd;
    const int reason = errno;
    close(fd);
    if (g_reporter_reached || (reason != ENOENT && reason != ECONNREFUSED) || waited_ms >= connect_wait_ms) return -1;
    timespec pause{0, connect_retry_ns};
    nanosleep(&pause, nullptr);
  }
}

void request_dump(int signo, const siginfo_t* info, const ucontext_t* uc, pid_t tid) {
  wire::CrashRequest req;
  std::memset(&req, 0, sizeof req);
  req.magic = wire::crash_magic;
  req.pid = getpid();
  req.tid = tid;
  req.signo = signo;
  req.code = info ? info->si_code : 0;
  req.address = info ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
  if (uc) {
    static_assert(sizeof req.gregs == sizeof uc->uc_mcontext.gregs);
    std::memcpy(req.gregs, uc->uc_mcontext.gregs, sizeof req.gregs);
    if (uc->uc_mcontext.fpregs) {
      std::memcpy(req.fpregs, uc->uc_mcontext.fpregs, sizeof req.fpregs);
      req.has_fpregs = 1;
    }
  }

  int fd = connect_to_reporter();
  if (fd < 0) return;
  if (wire::send_frame(fd, wire::crash, &req, sizeof req)) {
    // Any answer, or the reporter going away, ends the wait.
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      clock_gettime(CLOCK_MONOTONIC, &now);
      long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (waited >= dump_wait_ms) break;
      pollfd p{fd, POLLIN, 0};
      int ready = poll(&p, 1, static_cast<int>(dump_wait_ms - waited));
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) {
        char answer;
        while (read(fd, &answer, 1) < 0 && errno == EINTR) {
        }
      }
      break;
    }
  }
  close(fd);
}

void on_crash(int signo, siginfo_t* info, void* context) {
  pid_t tid = current_tid();
  pid_t first = 0;
  if (g_crashing_tid.compare_exchange_strong(first, tid)) {
    request_dump(signo, info, static_cast<const ucontext_t*>(context), tid);
  } else if (first != tid) {
    // Another thread's crash is being dumped; the process ends with it.
    for (;;) {
      timespec second{1, 0};
      nanosleep(&second, nullptr);
    }
  }
  // Default action: pending now, taken as soon as this handler returns (a fault would
  // also recur on return).
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signo, &dfl, nullptr);
  syscall(SYS_tgkill, getpid(), tid, signo);
}

}  // namespace

std::string install_crash_handlers(const std::string& socket_path) {
  if (g_installed) return "crash handlers are already installed";
  if (socket_path.empty() || socket_path.size() >= sizeof g_address.sun_path) return "invalid socket path";
  std::memset(&g_address, 0, sizeof g_address);
  g_address.sun_family = AF_UNIX;
  std::memcpy(g_address.sun_path, socket_path.c_str(), socket_path.size() + 1);

  // A stack overflow leaves no stack for the handler; this thread gets one of its own.
  if (!g_alt_stack) {
    void* mem = mmap(nullptr, alt_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return std::string("alternate stack: ") + std::strerror(errno);
    g_alt_stack = mem;
  }
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = alt_stack_size;
  if (sigaltstack(&ss, nullptr) != 0) return std::string("alternate stack: ") + std::strerror(errno);

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_crash;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : crash_signals) sigaddset(&sa.sa_mask, sig);
  for (int i = 0; i < signal_count; ++i) sigaction(crash_signals[i], &sa, &g_previous[i]);
  g_crashing_tid = 0;
  g_reporter_reached = false;
  g_installed = true;
  return {};
}

void mark_reporter_reached() { g_reporter_reached = true; }

void remove_crash_handlers() {
  if (!g_installed) return;
  for (int i = 0; i < signal_count; ++i) sigaction(crash_signals[i], &g_previous[i], nullptr);
  g_installed = false;
}

}  // namespace hym::crash
