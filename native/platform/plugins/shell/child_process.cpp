#include "platform/plugins/shell/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/core/signal_stack.h"

extern char** environ;

namespace hym::platform {
namespace {

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    read = fds[0];
    write = fds[1];
  }
};

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!extra.count(name)) out.push_back(std::move(entry));
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct Started {
  pid_t pid;
  int out, err;
};

// The process groups of the children that still run, ended together when the program ends.
class LiveGroups {
 public:
  static LiveGroups& instance() {
    static auto* groups = new LiveGroups();  // never destroyed: a child may end during exit
    return *groups;
  }
  void add(pid_t pgid) {
    std::lock_guard<std::mutex> lock(mutex_);
    groups_.insert(pgid);
  }
  void remove(pid_t pgid) {
    std::lock_guard<std::mutex> lock(mutex_);
    groups_.erase(pgid);
  }
  void end_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (pid_t pgid : groups_) ::kill(-pgid, SIGKILL);
  }

 private:
  std::mutex mutex_;
  std::set<pid_t> groups_;
};

// Children are started from one thread that lives as long as the program: the kernel sends the
// parent-death signal when the thread that started a child ends, not only when the process does.
class StarterThread {
 public:
  static StarterThread& instance() {
    static auto* starter = new StarterThread();  // never destroyed, nor is its thread
    return *starter;
  }
  // Runs the work on the starter thread and waits for it; its exception comes back here.
  void run(const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back([&] {
        try {
          work();
          done.set_value();
        } catch (...) {
          done.set_exception(std::current_exception());
        }
      });
    }
    wake_.notify_one();
    finished.get();
  }

 private:
  StarterThread() {
    start_thread([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          wake_.wait(lock, [this] { return !queue_.empty(); });
          job = std::move(queue_.front());
          queue_.pop_front();
        }
        job();
      }
    }).detach();
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

[[noreturn]] void report_and_exit(int report, int error) {
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Runs in the new process between fork and exec: only calls that are safe there in a program
// with threads.
[[noreturn]] void become_program(const SpawnSpec& spec, char* const* argv, char* const* envp, pid_t parent,
                                 int null_input, int out, int err, int report) {
  ::setpgid(0, 0);
  // Ends the child when the program ends, also when it is killed; an end before this line is
  // caught by the parent check after it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(null_input, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) report_and_exit(report, errno);
  if (spec.cwd && ::chdir(spec.cwd->c_str()) != 0) report_and_exit(report, errno);
  ::execve(spec.program.c_str(), argv, envp);
  report_and_exit(report, errno);
}

// Starts the program in a process group of its own. A program that cannot be executed fails
// here with the reason, rather than as an exit code.
Started start(const SpawnSpec& spec) {
  Pipe out, err, report;
  const int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_input < 0) throw std::runtime_error(std::string("open /dev/null: ") + std::strerror(errno));
  std::vector<std::string> argv_text{spec.program.string()};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_text = merged_environment(spec.env);
  auto argv = pointers(argv_text);
  auto envp = pointers(env_text);
  const pid_t parent = ::getpid();
  pid_t pid = -1;
  int fork_error = 0;
  StarterThread::instance().run([&] {
    pid = ::fork();
    if (pid == 0)
      become_program(spec, argv.data(), envp.data(), parent, null_input, out.write, err.write, report.write);
    if (pid < 0) {
      fork_error = errno;
      return;
    }
    LiveGroups::instance().add(pid);
  });
  ::close(null_input);
  ::close(out.write);
  ::close(err.write);
  ::close(report.write);
  int exec_error = fork_error;
  if (pid > 0) {
    ssize_t got;
    while ((got = ::read(report.read, &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof exec_error)) exec_error = 0;  // closed by the exec
  }
  ::close(report.read);
  if (exec_error != 0) {
    if (pid > 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      LiveGroups::instance().remove(pid);
    }
    ::close(out.read);
    ::close(err.read);
    throw std::runtime_error("failed to start " + spec.program.string() + ": " + std::strerror(exec_error));
  }
  return {pid, out.read, err.read};
}

// Splits a stream into lines; the rest without a line break comes out at the end.
class LineSplitter {
 public:
  template <class Emit>
  void feed(const char* data, std::size_t size, Emit&& emit) {
    pending_.append(data, size);
    std::size_t start = 0, nl;
    while ((nl = pending_.find('\n', start)) != std::string::npos) {
      emit(line(pending_.substr(start, nl - start)));
      start = nl + 1;
    }
    pending_.erase(0, start);
  }
  template <class Emit>
  void finish(Emit&& emit) {
    if (!pending_.empty()) emit(line(std::move(pending_)));
    pending_.clear();
  }

 private:
  static std::string line(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return to_valid_utf8(text);
  }
  std::string pending_;
};

// Reads both streams until they close, handing out raw bytes.
template <class OnData>
void drain(int out, int err, OnData&& on_data) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      on_data(i == 0 ? OutputStream::stdout_stream : OutputStream::stderr_stream, buffer,
              static_cast<std::size_t>(got));
    }
  }
}

// Learns how the child ended but leaves it unreaped, so its id cannot be reused meanwhile.
ExitStatus wait_exited(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  ExitStatus out;
  if (info.si_code == CLD_EXITED)
    out.code = info.si_status;
  else
    out.signal = info.si_status;
  return out;
}

ExitStatus wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  LiveGroups::instance().remove(pid);
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

}  // namespace

pid_t spawn_child(const SpawnSpec& spec, ChildCallbacks callbacks) {
  Started s = start(spec);
  start_thread([s, callbacks = std::move(callbacks)] {
    LineSplitter lines[2];
    auto emitter = [&](OutputStream stream) {
      return [&, stream](std::string line) { callbacks.on_line(stream, std::move(line)); };
    };
    drain(s.out, s.err, [&](OutputStream stream, const char* data, std::size_t size) {
      lines[static_cast<int>(stream)].feed(data, size, emitter(stream));
    });
    lines[0].finish(emitter(OutputStream::stdout_stream));
    lines[1].finish(emitter(OutputStream::stderr_stream));
    callbacks.on_exit(wait_exited(s.pid));
    wait_for(s.pid);
  }).detach();
  return s.pid;
}

Completed run_child(const SpawnSpec& spec) {
  Started s = start(spec);
  Completed out;
  drain(s.out, s.err, [&](OutputStream stream, const char* data, std::size_t size) {
    (stream == OutputStream::stdout_stream ? out.stdout_text : out.stderr_text).append(data, size);
  });
  out.status = wait_for(s.pid);
  out.stdout_text = to_valid_utf8(out.stdout_text);
  out.stderr_text = to_valid_utf8(out.stderr_text);
  return out;
}

void kill_process_group(pid_t pgid) {
  if (pgid > 0) ::kill(-pgid, SIGKILL);
}

void end_all_children() { LiveGroups::instance().end_all(); }

void start_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  auto argv = pointers(argv_text);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("failed to start " + program + ": " + std::strerror(rc));
  start_thread([pid] { wait_for(pid); }).detach();
}

std::string to_valid_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xc0) == 0x80;
    if (ok && len > 1) {
      // Reject overlong forms, surrogates and values above U+10FFFF.
      std::uint32_t cp = c & (0xff >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3f);
      static const std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= min_for_len[len] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    }
    if (ok) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace hym::platform
