// The file-system plugin. Every path passes the capability's file-system scope first; file
// contents travel as raw bytes (the binary transport), never as JSON number arrays.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/app_context.h"
#include "fs_handles.h"
#include "fs_watch.h"
#include "platform/core/args.h"
#include "platform/plugins/path/base_directory.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

namespace fs = std::filesystem;
using fs_plugin::FileHandle;
using fs_plugin::ResourceTable;

// Takes the error as an argument, so callers read errno directly after the failed call, before
// building the message can change it.
[[noreturn]] void fail(const std::string& op, const fs::path& path, int error) {
  throw CommandError("failed to " + op + " " + path.string() + ": " + std::strerror(error));
}

// Returns a reference into the invocation's arguments, or to a static empty object when there are
// no usable options. The static object lives on, so callers may keep the reference as long as the
// invocation itself.
const Json& options_of(const Invocation& inv) {
  static const Json empty = Json::object();
  if (!inv.args.is_object()) return empty;
  auto it = inv.args.find("options");
  return it == inv.args.end() || !it->is_object() ? empty : *it;
}

// A value of another type counts as absent: "recursive": "true" with quotes gives the fallback.
bool option(const Invocation& inv, const char* key, bool fallback) {
  const Json& o = options_of(inv);
  auto it = o.find(key);
  return it == o.end() || !it->is_boolean() ? fallback : it->get<bool>();
}

enum class Access { read, write };

// The argument's path, below its base folder when one is named, admitted by the scope for
// reading or, when the call writes, creates, moves or removes it, for writing.
fs::path scoped_path(const Invocation& inv, const std::string& key, const char* base_key = "baseDir",
                     Access access = Access::read) {
  fs::path path = arg_string(inv, key);
  const Json& o = options_of(inv);
  // A relative path is joined to the base: "a/b.txt" below "/data" becomes "/data/a/b.txt". An
  // absolute path ignores the base, but an unknown base name is still an error.
  if (auto it = o.find(base_key); it != o.end() && it->is_string()) {
    auto base = base_directory(it->get<std::string>(), inv.app->paths());
    if (!base) throw CommandError("unknown base directory: " + it->get<std::string>());
    if (path.is_relative()) path = *base / path;
  }
  const auto& acl = inv.app->context().acl;
  // The scope is asked about the joined path, the same one the caller then opens. The result holds
  // the reason for a refusal and is empty when the path is admitted.
  auto refusal =
      access == Access::write ? acl.check_fs_write(path, inv.app->paths()) : acl.check_fs_path(path, inv.app->paths());
  if (refusal) throw CommandError(*refusal);
  return path;
}

fs::path written_path(const Invocation& inv, const std::string& key, const char* base_key = "baseDir") {
  return scoped_path(inv, key, base_key, Access::write);
}

// Seconds and nanoseconds become fractional milliseconds: 1 s and 500000000 ns give 1500.0.
double millis(const timespec& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_nsec / 1e6; }

// The caller passes symlink because stat follows links and can never report one. birthtime is null
// since struct stat has no such field, and readonly looks only at the owner's write bit: mode 0444
// gives true, 0644 false.
Json file_info(const struct stat& st, bool symlink) {
  return {{"isFile", S_ISREG(st.st_mode)},
          {"isDirectory", S_ISDIR(st.st_mode)},
          {"isSymlink", symlink},
          {"size", st.st_size},
          {"mtime", millis(st.st_mtim)},
          {"atime", millis(st.st_atim)},
          {"birthtime", nullptr},
          {"readonly", (st.st_mode & S_IWUSR) == 0},
          {"mode", st.st_mode},
          {"uid", st.st_uid},
          {"gid", st.st_gid},
          {"dev", st.st_dev},
          {"ino", st.st_ino},
          {"nlink", st.st_nlink},
          {"rdev", st.st_rdev},
          {"blksize", st.st_blksize},
          {"blocks", st.st_blocks}};
}

std::shared_ptr<OpenFile> open_for_reading(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open file at path", path, errno);
  return std::make_shared<OpenFile>(fd);
}

// The bytes of the open file from its position to its end.
std::string read_whole(const OpenFile& file, const fs::path& path) {
  const int fd = file.fd();
  struct stat st;
  std::string out;
  // The size is only a hint for the allocation. Files that report 0, as many under /proc do, are
  // still read to their end by the loop.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    // Straight into the answer when the size is known; the buffer catches a growing file.
    ssize_t n;
    if (out.size() < out.capacity()) {
      const std::size_t before = out.size();
      // Grows to the full capacity so read can write in place, then shrinks to what arrived. With
      // 100 bytes reserved and 60 read, the length becomes 60 and the next read asks for 40.
      out.resize(out.capacity());
      n = ::read(fd, out.data() + before, out.size() - before);
      out.resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
    } else {
      // Once the string is full, this read usually finds the end of the file, so the string need
      // not grow just to learn that.
      n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    }
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read is repeated; the string was already cut back to its earlier length, so
      // nothing is lost or added.
      if (errno == EINTR) continue;
      fail("read file at path", path, errno);
    }
  }
  return out;
}

std::string read_whole(const fs::path& path) { return read_whole(*open_for_reading(path), path); }

// How much one read of the handle can answer: what a regular file holds past its position
// (a length far beyond it would only allocate memory), else a bounded chunk.
std::uint64_t readable_bytes(int fd) {
  constexpr std::uint64_t kChunk = 1 << 20;
  struct stat st;
  // Pipes and devices have no meaningful size, so a read of them is limited to 1 MiB.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kChunk;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  // A 100-byte file at position 40 gives 60. A position at or past the end gives 0, as the
  // subtraction would otherwise go negative and turn into a huge unsigned number.
  return at < 0 || at >= st.st_size ? 0 : static_cast<std::uint64_t>(st.st_size - at);
}

void write_all(int fd, const char* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write to file at path", path, errno);
    }
    // write may take fewer bytes than asked, so the loop continues with the rest until nothing is
    // left.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Turns the call's options into flags for open. The defaults depend on the caller: writing a whole
// file means write, create and truncate, while opening a handle means read only. O_CLOEXEC is set
// in either case, so child programs do not inherit the descriptor.
int open_flags(const Invocation& inv, bool for_write_file) {
  const bool append = option(inv, "append", false);
  const bool create_new = option(inv, "createNew", false);
  const bool create = option(inv, "create", for_write_file);
  bool read = option(inv, "read", !for_write_file);
  bool write = option(inv, "write", for_write_file) || append;
  // Appending switches off the default truncation, which would erase the content to be kept. A
  // whole-file write with append gives O_WRONLY, O_APPEND and O_CREAT; an explicit truncate still
  // wins.
  const bool truncate = option(inv, "truncate", for_write_file && !append);
  int flags = O_CLOEXEC;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (append) flags |= O_APPEND;
  if (truncate) flags |= O_TRUNC;
  if (create || create_new) flags |= O_CREAT;
  // With O_EXCL the open fails when the file already exists, so createNew never touches an
  // existing one.
  if (create_new) flags |= O_EXCL;
  return flags;
}

mode_t open_mode(const Invocation& inv) {
  const Json& o = options_of(inv);
  auto it = o.find("mode");
  // The mode applies only to a file this call creates, and the process's umask is taken off it.
  // JSON numbers are decimal: 420 stands for 0644.
  return it != o.end() && it->is_number_unsigned() ? static_cast<mode_t>(it->get<unsigned>()) : 0666;
}

void write_file(const Invocation& inv, const fs::path& path, const char* data, std::size_t size) {
  const int fd = ::open(path.c_str(), open_flags(inv, true), open_mode(inv));
  if (fd < 0) fail("open file at path", path, errno);
  // Closes the descriptor when writing fails. The close below stays outside this block so that its
  // own failure does not close the same number twice.
  try {
    write_all(fd, data, size, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Some file systems report a failed write only at close, so this result counts as well.
  if (::close(fd) != 0) fail("write to file at path", path, errno);
}

// Reads the next line of a text file; the reader closes itself at the end.
class LineReader : public fs_plugin::Resource {
 public:
  explicit LineReader(const fs::path& path) : in_(path, std::ios::binary) {
    // The stream does not promise to set errno; when it is 0 the message falls back to a missing
    // file.
    if (!in_) fail("open file at path", path, errno ? errno : ENOENT);
  }
  std::optional<std::string> next() {
    // Calls on the same reader take turns, so each one gets a whole line.
    std::lock_guard<std::mutex> lock(mu_);
    std::string line;
    if (!std::getline(in_, line)) return std::nullopt;
    // Removes the carriage return of a Windows line end: "a\r\nb" gives "a", then "b", then
    // nothing. A last line without a line end still counts.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  std::mutex mu_;
  std::ifstream in_;
};

// Handlers that take a path check it against the scope before touching the disk, and report
// failures by throwing CommandError. Handlers that take a resource id do not ask the scope again:
// the path was admitted when the resource was opened, with write access if its flags could change
// the file.
class FsPlugin : public Plugin {
 public:
  FsPlugin() : Plugin("fs") {
    on("exists", [](const Invocation& inv) {
      std::error_code ec;
      // The link itself is examined, not its target, so a dangling link exists.
      return Json(fs::exists(fs::symlink_status(scoped_path(inv, "path"), ec)));
    });
    on("mkdir", [](const Invocation& inv) {
      const fs::path path = written_path(inv, "path");
      std::error_code ec;
      // With recursive an existing folder is fine and missing parents are made. Without it, mkdir
      // fails on either.
      if (option(inv, "recursive", false)) {
        fs::create_directories(path, ec);
      } else if (::mkdir(path.c_str(), 0777) != 0) {
        ec.assign(errno, std::generic_category());
      }
      if (ec) fail("create directory", path, ec.value());
      return Json(nullptr);
    });
    on("read_dir", [](const Invocation& inv) {
      const fs::path path = scoped_path(inv, "path");
      std::error_code ec;
      Json entries = Json::array();
      fs::directory_iterator it(path, ec);
      if (ec) fail("read directory", path, ec.value());
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) fail("read directory", path, ec.value());
        // Kept apart from ec, so an entry that vanishes or cannot be examined does not fail the
        // whole listing.
        std::error_code e2;
        const auto status = it->symlink_status(e2);
        const bool link = fs::is_symlink(status);
        // For a link the flags describe its target: a link to a folder has isDirectory and
        // isSymlink both true, and a dangling link has only isSymlink.
        const auto target = link ? it->status(e2) : status;
        entries.push_back({{"name", it->path().filename().string()},
                           {"isDirectory", fs::is_directory(target)},
                           {"isFile", fs::is_regular_file(target)},
                           {"isSymlink", link}});
      }
      return entries;
    });
    on("read_file", [](const Invocation& inv) -> Json {
      const fs::path path = scoped_path(inv, "path");
      // A transport that streams files sends it as it reads; the others take it whole.
      const auto file = open_for_reading(path);
      if (!inv.responder->resolve_file(file)) inv.responder->resolve_bytes(read_whole(*file, path));
      return nullptr;  // already answered
    });
    on("read_text_file", [](const Invocation& inv) { return Json(read_whole(scoped_path(inv, "path"))); });
    on("read_text_file_lines", [this](const Invocation& inv) {
      return Json(resources_.add(std::make_shared<LineReader>(scoped_path(inv, "path"))));
    });
    on("read_text_file_lines_next", [this](const Invocation& inv) {
      const std::uint32_t rid = arg_rid(inv);
      std::optional<std::string> line = resources_.get<LineReader>(rid)->next();
      // At the end the id is given up, so a further call with it fails as invalid.
      if (!line) resources_.remove(rid);
      // Null marks the end; an empty line is the empty string, so the two stay distinct.
      return Json{{"line", line ? Json(*line) : Json(nullptr)}};
    });
    on("write_file", [](const Invocation& inv) {
      const fs::path path = written_path(inv, "path");
      // Must come before the file is opened: opening truncates by default, and a call without a
      // body would otherwise empty an existing file.
      if (!inv.body) throw CommandError("write_file takes the file's bytes as the request body");
      write_file(inv, path, inv.body->data(), inv.body->size());
      return Json(nullptr);
    });
    on("write_text_file", [](const Invocation& inv) {
      const fs::path path = written_path(inv, "path");
      // Taken before opening for the same reason: a bad argument must not leave a truncated file.
      const std::string data = arg_string(inv, "data");
      write_file(inv, path, data.data(), data.size());
      return Json(nullptr);
    });
    on("remove", [](const Invocation& inv) {
      const fs::path path = written_path(inv, "path");
      std::error_code ec;
      // Does not follow links, so a link to a folder is unlinked as a link and the folder behind
      // it stays.
      const auto status = fs::symlink_status(path, ec);
      if (!fs::exists(status)) fail("remove", path, ENOENT);
      if (fs::is_directory(status) && option(inv, "recursive", false)) {
        // Without recursive a folder goes to rmdir, which refuses one that is not empty.
        fs::remove_all(path, ec);
      } else if ((fs::is_directory(status) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) != 0) {
        ec.assign(errno, std::generic_category());
      }
      if (ec) fail("remove", path, ec.value());
      return Json(nullptr);
    });
    on("rename", [](const Invocation& inv) {
      // The source needs write access too, because it disappears from its place. An existing
      // target file is replaced, and a move to another file system fails, as rename does not copy.
      const fs::path from = written_path(inv, "oldPath", "oldPathBaseDir");
      const fs::path to = written_path(inv, "newPath", "newPathBaseDir");
      if (::rename(from.c_str(), to.c_str()) != 0) fail("rename", from, errno);
      return Json(nullptr);
    });
    on("copy_file", [](const Invocation& inv) {
      // The source needs only read access; just the target is checked for writing.
      const fs::path from = scoped_path(inv, "fromPath", "fromPathBaseDir");
      const fs::path to = written_path(inv, "toPath", "toPathBaseDir");
      std::error_code ec;
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      if (ec) fail("copy file", from, ec.value());
      return Json(nullptr);
    });
    on("stat", [](const Invocation& inv) {
      const fs::path path = scoped_path(inv, "path");
      struct stat st;
      // Follows links, so the answer describes the target and isSymlink is false; lstat below
      // describes the link itself.
      if (::stat(path.c_str(), &st) != 0) fail("get metadata of", path, errno);
      return file_info(st, false);
    });
    on("lstat", [](const Invocation& inv) {
      const fs::path path = scoped_path(inv, "path");
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) fail("get metadata of", path, errno);
      return file_info(st, S_ISLNK(st.st_mode));
    });
    on("truncate", [](const Invocation& inv) {
      const fs::path path = written_path(inv, "path");
      // Without a length the file is emptied. A length beyond its size extends it with zero bytes.
      if (::truncate(path.c_str(), static_cast<off_t>(arg_optional_u64(inv, "len").value_or(0))) != 0)
        fail("truncate", path, errno);
      return Json(nullptr);
    });
    on("open", [this](const Invocation& inv) { return open_handle(inv, open_flags(inv, false)); });
    // Fixed flags: of the options only mode, and the base folder for the path, still count. An
    // existing file is emptied.
    on("create", [this](const Invocation& inv) { return open_handle(inv, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC); });
    on("read", [this](const Invocation& inv) -> Json {
      auto handle = resources_.get<FileHandle>(arg_rid(inv));
      const std::uint64_t len = arg_optional_u64(inv, "len").value_or(64 * 1024);
      // Covers the size query and the read together; a seek or read on the same handle in between
      // would make the computed length wrong.
      std::lock_guard<std::mutex> lock(handle->lock());
      // Bounds the allocation by what can be read: with 10 bytes left, a requested gigabyte
      // allocates 10. At the end of the file the answer is empty.
      std::string out(static_cast<std::size_t>(std::min(len, readable_bytes(handle->fd()))), '\0');
      ssize_t n;
      do {
        n = ::read(handle->fd(), out.data(), out.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) fail("read file at path", handle->path(), errno);
      // A read may return less than asked; without the cut, the zero bytes of the buffer would be
      // sent as content.
      out.resize(static_cast<std::size_t>(n));
      inv.responder->resolve_bytes(std::move(out));
      return nullptr;
    });
    on("write", [this](const Invocation& inv) {
      auto handle = resources_.get<FileHandle>(arg_rid(inv));
      if (!inv.body) throw CommandError("write takes the bytes as the request body");
      // Held for the whole write, which may take several system calls, so two writes on one handle
      // do not mix.
      std::lock_guard<std::mutex> lock(handle->lock());
      write_all(handle->fd(), inv.body->data(), inv.body->size(), handle->path());
      return Json(inv.body->size());
    });
    on("seek", [this](const Invocation& inv) {
      auto handle = resources_.get<FileHandle>(arg_rid(inv));
      const Json& offset = arg_value(inv, "offset");
      const Json& whence = arg_value(inv, "whence");
      // whence later serves as an index into modes, so this check also keeps the access within its
      // three entries.
      if (!offset.is_number_integer() || !whence.is_number_integer() || whence.get<int>() < 0 ||
          whence.get<int>() > 2) {
        throw CommandError("invalid args for command `" + inv.command + "`: offset and whence (0, 1 or 2) expected");
      }
      static const int modes[] = {SEEK_SET, SEEK_CUR, SEEK_END};
      std::lock_guard<std::mutex> lock(handle->lock());
      // Offset -10 with whence 2 moves to ten bytes before the end. A target before the start of
      // the file makes lseek fail.
      const off_t at = ::lseek(handle->fd(), static_cast<off_t>(offset.get<std::int64_t>()), modes[whence.get<int>()]);
      if (at < 0) fail("seek in file at path", handle->path(), errno);
      return Json(static_cast<std::uint64_t>(at));
    });
    on("fstat", [this](const Invocation& inv) {
      auto handle = resources_.get<FileHandle>(arg_rid(inv));
      struct stat st;
      if (::fstat(handle->fd(), &st) != 0) fail("get metadata of", handle->path(), errno);
      return file_info(st, false);
    });
    on("ftruncate", [this](const Invocation& inv) {
      auto handle = resources_.get<FileHandle>(arg_rid(inv));
      // Changes the size but not the handle's position, which may then lie past the end; a read
      // there answers empty.
      if (::ftruncate(handle->fd(), static_cast<off_t>(arg_optional_u64(inv, "len").value_or(0))) != 0) {
        fail("truncate", handle->path(), errno);
      }
      return Json(nullptr);
    });
    on("watch", [this](const Invocation& inv) {
      const Json& list = arg_value(inv, "paths");
      if (!list.is_array())
        throw CommandError("invalid args `paths` for command `" + inv.command + "`: expected a sequence");
      std::vector<fs::path> paths;
      for (const Json& p : list) {
        // scoped_path takes a single "path" argument, so each listed path is checked through a
        // copy of the invocation that carries the same options. One refusal throws before a
        // watcher exists.
        Invocation one = inv;
        one.args = {{"path", p}, {"options", options_of(inv)}};
        paths.push_back(scoped_path(one, "path"));
      }
      auto channel = arg_channel(inv, "onEvent");
      return Json(
          resources_.add(std::make_shared<fs_plugin::Watcher>(paths, option(inv, "recursive", false), channel)));
    });
    on("unwatch", [this](const Invocation& inv) {
      const std::uint32_t rid = arg_rid(inv);
      // Called only for its check: it throws when the id is unknown or belongs to another kind, so
      // unwatch cannot close a file handle or a line reader.
      resources_.get<fs_plugin::Watcher>(rid);
      resources_.remove(rid);
      return Json(nullptr);
    });
  }

 private:
  Json open_handle(const Invocation& inv, int flags) {
    // O_RDONLY is zero and cannot be tested as a bit, so the flags that write, create or truncate
    // are tested instead. Read-only with O_CREAT therefore needs write access too.
    const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
    const fs::path path = writes ? written_path(inv, "path") : scoped_path(inv, "path");
    const int fd = ::open(path.c_str(), flags, open_mode(inv));
    if (fd < 0) fail("open file at path", path, errno);
    // The handle owns the descriptor from here on and closes it when its last reference goes; the
    // path is kept for error messages.
    return Json(resources_.add(std::make_shared<FileHandle>(fd, path.string())));
  }

  // Files, line readers and watchers share one sequence of ids; get<T> tells the kinds apart.
  ResourceTable resources_;
};

}  // namespace

std::shared_ptr<Plugin> make_fs_plugin() { return std::make_shared<FsPlugin>(); }

}  // namespace hym::platform
