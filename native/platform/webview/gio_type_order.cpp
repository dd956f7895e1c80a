#include "platform/webview/gio_type_order.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/log.h"
#include "platform/webview/carried_modules.h"

namespace hym::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVariable = "GIO_EXTRA_MODULES";
constexpr const char* kPrefix = "hymnarion-gio-";
// GIO loads only files named lib*.so.
constexpr const char* kModuleName = "libhymnarion-gio-types.so";

// The run that made a folder "hymnarion-gio-<pid>-XXXXXX", or 0 when the name is not one.
pid_t folder_owner_run(const std::string& name) {
  if (name.rfind(kPrefix, 0) != 0) return 0;
  const std::string rest = name.substr(std::strlen(kPrefix));
  char* end = nullptr;
  const long pid = std::strtol(rest.c_str(), &end, 10);
  return pid > 0 && end && *end == '-' ? static_cast<pid_t>(pid) : 0;
}

// Folders of runs that have ended, and this process's own from before a relaunch: the
// processes that loaded a module keep it mapped, and GIO reads a folder only at a start.
void remove_ended_runs(const fs::path& parent) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(parent, ec)) {
    const pid_t run = folder_owner_run(entry.path().filename().string());
    if (run == 0) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (run != ::getpid() && (::kill(run, 0) == 0 || errno != ESRCH)) continue;
    fs::remove_all(entry.path(), ec);
  }
}

}  // namespace

std::string_view gio_types_module_bytes() {
  return {reinterpret_cast<const char*>(hym_gio_types_module_begin),
          static_cast<std::size_t>(hym_gio_types_module_end - hym_gio_types_module_begin)};
}

fs::path gio_type_order_parent() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return runtime;
  std::error_code ec;
  return fs::temp_directory_path(ec);
}

std::optional<fs::path> install_gio_type_order(const fs::path& parent) {
  // The variable is a list separated by colons.
  if (parent.string().find(':') != std::string::npos) {
    log_warn("the GIO type order module was not written: the folder's name holds a colon");
    return std::nullopt;
  }
  remove_ended_runs(parent);
  // A folder of its own, made by mkdtemp (mode 0700, a new name): nobody else can have put a
  // file or a link in it.
  std::string templ = (parent / (kPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    log_warn(std::string("the GIO type order module was not written: ") + std::strerror(errno));
    return std::nullopt;
  }
  const fs::path folder(name.data());
  const fs::path file = folder / kModuleName;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500);
  bool written = fd >= 0 && write_carried(fd, hym_gio_types_module_begin, hym_gio_types_module_end);
  int error = errno;
  if (fd >= 0 && ::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    log_warn(std::string("the GIO type order module was not written: ") + std::strerror(error));
    std::error_code ec;
    fs::remove_all(folder, ec);
    return std::nullopt;
  }
  const char* earlier = std::getenv(kVariable);
  const std::string value = earlier && *earlier ? folder.string() + ":" + earlier : folder.string();
  ::setenv(kVariable, value.c_str(), 1);
  return folder;
}

}  // namespace hym::platform
