// cloud_storage_hash_file, cloud_storage_file_size, cloud_storage_rename_file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "commands/commands.h"
#include "commands/path_policy.h"
#include "commands/sha256.h"
#include "commands/text.h"
#include "platform/core/ipc.h"

namespace hym::commands {
namespace {

using platform::CommandError;

constexpr std::size_t kHashBlock = 65536;

// Closes the descriptor on every way out, including the throws after a successful open. A negative
// value from a failed open is left alone.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Checks the path before opening it, then feeds the digest one block at a time, so memory use does
// not grow with the file.
std::string cloud_storage_hash_file(const CommandEnv& env, const std::string& path) {
  if (!is_allowed_path(env, path)) throw CommandError(std::string("open: ") + kOutsideDataFolders);
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw CommandError("open: " + os_error_text(errno));
  struct stat info {};
  // Asks the open descriptor, not the path, so the answer is about the very file that is read
  // below.
  if (::fstat(file.fd, &info) != 0) throw CommandError("open: " + os_error_text(errno));
  // A folder opens here, but it is not a file that can be hashed.
  if (S_ISDIR(info.st_mode)) throw CommandError("open: " + os_error_text(EISDIR));
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  Sha256 digest;
  auto buffer = std::make_unique<char[]>(kHashBlock);
  for (;;) {
    ssize_t got = ::read(file.fd, buffer.get(), kHashBlock);
    if (got < 0) throw CommandError("read: " + os_error_text(errno));
    // Zero bytes mark the end of the file; a short read is normal and just feeds fewer bytes. An
    // empty file gives the digest of no bytes.
    if (got == 0) break;
    digest.update(buffer.get(), static_cast<std::size_t>(got));
  }
  return digest.finish_hex();
}

std::uint64_t cloud_storage_file_size(const CommandEnv& env, const std::string& path) {
  if (!is_allowed_path(env, path)) throw CommandError("stat " + path + ": " + kOutsideDataFolders);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw CommandError("stat " + path + ": " + os_error_text(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

void cloud_storage_rename_file(const CommandEnv& env, const std::string& from, const std::string& to) {
  // Returns the exception instead of throwing it, so all three refusals share one message form and
  // the throw stays visible where it happens.
  auto failure = [&](const std::string& reason) {
    return CommandError("rename " + from + " -> " + to + ": " + reason);
  };
  if (!is_allowed_path(env, from) || !is_allowed_path(env, to)) throw failure(kOutsideDataFolders);
  if (is_in_tool_folder(env, from) || is_in_tool_folder(env, to)) throw failure(kInToolFolder);
  // An existing file at the target is replaced in one step. A move to another file system fails
  // with the system's error, as nothing here copies.
  if (::rename(from.c_str(), to.c_str()) != 0) throw failure(os_error_text(errno));
}

}  // namespace hym::commands
