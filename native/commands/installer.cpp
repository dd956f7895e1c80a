/*
 * Installs one external tool from a ToolRelease. A copy on disk that passes the size, marker and
 * head checks is kept; otherwise the asset is downloaded into memory, its SHA-256 digest compared,
 * a gzip body unpacked, the result written to a partial file, renamed to the executable's path,
 * and the version marker written last. Failures travel as CommandError, with texts from the
 * release or from the constants below. Overlapping calls for one executable path meet in a
 * mutex-guarded map of shared futures: the first runs the sequence, the others wait for its
 * result.
 */
#include "commands/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <system_error>

#include "commands/gunzip.h"
#include "commands/http_get.h"
#include "commands/http_status.h"
#include "commands/sha256.h"
#include "commands/text.h"
#include "platform/core/ipc.h"

namespace hym::commands {
namespace {

namespace fs = std::filesystem;
using platform::CommandError;

// These texts are the same for every tool; those that differ by tool come from
// ToolRelease::messages. fill replaces the names in braces.
constexpr const char* kResolveFailed = "falha ao resolver appLocalDataDir: {error}";
constexpr const char* kMkdirFailed = "falha ao criar diretório {path}: {error}";
constexpr const char* kWriteFailed = "falha ao escrever {path}: {error}";
constexpr const char* kMoveFailed = "falha ao mover {from} → {to}: {error}";
constexpr const char* kMarkerFailed = "falha escrevendo version marker: {error}";

// The body is read whole; a declared length beyond this is not trusted for one allocation.
constexpr std::uint64_t kMaxReservation = 256ull << 20;

// All three lie in one folder, so the rename from partial to executable stays within a directory.
struct ToolPaths {
  fs::path executable, marker, partial;
};

// Replaces what follows the last dot of the file name, or appends when there is none: "bin/tool"
// and "bin/tool.exe" both give "bin/tool.version".
fs::path with_extension(const fs::path& path, const char* extension) {
  fs::path result = path;
  result.replace_extension(extension);
  return result;
}

// An empty file answers an empty string, not nullopt: inserting no characters sets the fail bit of
// the output stream, while only the input stream is checked.
std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

// White space around the file's text is ignored, so "1.2" followed by a line feed matches the tag
// "1.2". A missing or unreadable marker counts as a mismatch.
bool marker_matches(const fs::path& marker, const std::string& tag) {
  auto text = read_whole_file(marker);
  return text && is_valid_utf8(*text) && trim_unicode_whitespace(*text) == tag;
}

// Both first bytes read, and they are not "#!".
bool head_is_not_script(const fs::path& executable) {
  int fd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[2];
  std::size_t have = 0;
  // A read may deliver a single byte, hence the loop. End of file or an error leaves have below 2,
  // and the answer is then false.
  while (have < 2) {
    ssize_t got = ::read(fd, head + have, 2 - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return have == 2 && !(head[0] == '#' && head[1] == '!');
}

// Not a pure check: when something is at the executable's path but fails a test, both it and its
// marker are unlinked before false is answered, so the caller has to go on and install.
bool installed_copy_is_kept(const ToolPaths& paths, const ToolRelease& release) {
  struct stat info {};
  if (::stat(paths.executable.c_str(), &info) != 0) return false;  // nothing there: nothing to clear
  bool size_ok = S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) >= release.min_executable_size;
  bool marker_ok = marker_matches(paths.marker, release.tag);
  bool head_ok = !release.refuse_script_head || head_is_not_script(paths.executable);
  if (size_ok && marker_ok && head_ok) return true;
  // unlink, unlike remove, leaves a folder in the way alone; failures are ignored.
  ::unlink(paths.executable.c_str());
  ::unlink(paths.marker.c_str());
  return false;
}

// Answers the errno of the step that failed, or nullopt on success. fchmod also makes the mode
// exact, since the one given to open is reduced by the umask.
std::optional<int> write_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  // An earlier file of that name keeps its old mode through O_TRUNC.
  if (::fchmod(fd, mode) != 0) {
    // Saved first, because close may overwrite errno.
    int error = errno;
    ::close(fd);
    return error;
  }
  // write may take only part of the bytes: if 4 of 10 are accepted, the view shrinks to the other
  // 6 and the loop goes on.
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A result of zero sets no errno, so EIO stands in for it; going on instead could loop
    // forever.
    if (written <= 0) {
      int error = written < 0 ? errno : EIO;
      ::close(fd);
      return error;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return errno;
  return std::nullopt;
}

std::string download_asset(const ToolRelease& release) {
  const ToolMessages& text = release.messages;
  std::string body;
  HttpGetRequest request;
  request.url = release.download_url;
  request.stall_timeout = release.stall_timeout;
  // A status outside 200-299 ends the transfer here, before its error page is collected as the
  // asset.
  request.on_head = [&](const HttpHead& head) -> std::optional<std::string> {
    if (head.status >= 200 && head.status <= 299) {
      // Only the reservation is capped: a declared 1 GiB reserves 256 MiB, and append still grows
      // the string past that if more arrives.
      if (head.content_length) body.reserve(std::min<std::uint64_t>(*head.content_length, kMaxReservation));
      return std::nullopt;
    }
    return fill(text.http_status,
                {{"status", status_with_reason(head.status)}, {"asset", release.asset}, {"tag", release.tag}});
  };
  request.on_body = [&](const char* data, std::size_t size) -> std::optional<std::string> {
    body.append(data, size);
    return std::nullopt;
  };
  HttpOutcome outcome = http_get(request);
  switch (outcome.failure) {
    case HttpFailure::none: return body;
    // The text was already filled in by on_head, so it is thrown unchanged.
    case HttpFailure::callback: throw CommandError(outcome.message);
    case HttpFailure::stream:
      if (!outcome.timed_out) throw CommandError(fill(text.body_read, {{"error", outcome.message}}));
      [[fallthrough]];  // a stalled transfer is a network failure, whenever it stalls
    case HttpFailure::client:
    case HttpFailure::request: throw CommandError(fill(text.network, {{"error", outcome.message}}));
  }
  return body;
}

// Requires release.gzip to be set. The try block covers only the decoder, so the CommandErrors
// thrown by the switch are not wrapped a second time.
GunzipResult unpack(const std::string& body, const ToolRelease& release) {
  const ToolMessages& text = release.messages;
  GunzipResult result;
  try {
    result = gunzip_limited(body, release.gzip->output_limit, release.gzip->initial_reservation);
  } catch (const std::exception& error) {
    throw CommandError(fill(text.gzip_task_failed, {{"error", error.what()}}));
  }
  switch (result.status) {
    case GunzipResult::Status::ok: return result;
    case GunzipResult::Status::corrupt: throw CommandError(fill(text.gzip_corrupt, {{"error", result.error}}));
    case GunzipResult::Status::limit_reached:
      throw CommandError(fill(text.gzip_limit, {{"limit", std::to_string(release.gzip->output_limit)}}));
  }
  return {};
}

std::string run_install_sequence(const ToolPaths& paths, const ToolRelease& release) {
  if (installed_copy_is_kept(paths, release)) return lossy_path(paths.executable);

  fs::path folder = paths.executable.parent_path();
  std::error_code mkdir_error;
  fs::create_directories(folder, mkdir_error);
  if (mkdir_error)
    throw CommandError(
        fill(kMkdirFailed, {{"path", lossy_path(folder)}, {"error", os_error_text(mkdir_error.value())}}));

  std::string body = download_asset(release);

  auto row = release.expected_sha256.find(release.asset);
  std::string expected = row == release.expected_sha256.end() ? "" : row->second;
  // The digest is taken over the body as downloaded, which for a gzip asset means the compressed
  // bytes. Nothing is unpacked or written to a file until it matches.
  std::string actual = sha256_hex(body);
  if (actual != expected)
    throw CommandError(fill(release.messages.digest_mismatch, {{"expected", expected}, {"actual", actual}}));

  // Declared outside the branch because the view below may point into it until write_file is done.
  GunzipResult unpacked;
  std::string_view executable = body;
  if (release.gzip) {
    unpacked = unpack(body, release);
    executable = unpacked.bytes();
  }

  // Written under another name and then renamed, so the executable's path never shows a
  // half-written file.
  if (auto error = write_file(paths.partial, executable, 0755))
    throw CommandError(fill(kWriteFailed, {{"path", lossy_path(paths.partial)}, {"error", os_error_text(*error)}}));
  if (::rename(paths.partial.c_str(), paths.executable.c_str()) != 0)
    throw CommandError(fill(
        kMoveFailed,
        {{"from", lossy_path(paths.partial)}, {"to", lossy_path(paths.executable)}, {"error", os_error_text(errno)}}));
  // Comes after the rename, so the tag is recorded only once the new executable is in place.
  if (auto error = write_file(paths.marker, release.tag, 0644))
    throw CommandError(fill(kMarkerFailed, {{"error", os_error_text(*error)}}));
  return lossy_path(paths.executable);
}

// Installs of one executable in flight, so that overlapping calls share one sequence.
std::mutex flights_mutex;
// Read and changed only under flights_mutex. An entry exists only while its sequence runs.
std::map<fs::path, std::shared_future<std::string>> flights;

}  // namespace

std::string install_tool(const CommandEnv& env, const ToolRelease& release) {
  if (env.app_local_data.empty()) throw CommandError(fill(kResolveFailed, {{"error", env.app_local_data_error}}));
  ToolPaths paths;
  paths.executable = env.app_local_data / "bin" / release.executable_name;
  paths.marker = with_extension(paths.executable, ".version");
  paths.partial = with_extension(paths.executable, ".partial");

  std::promise<std::string> promise;
  std::shared_future<std::string> result;
  bool runs_here = false;
  {
    std::lock_guard lock(flights_mutex);
    auto flight = flights.find(paths.executable);
    if (flight != flights.end()) {
      result = flight->second;
    } else {
      result = promise.get_future().share();
      flights.emplace(paths.executable, result);
      runs_here = true;
    }
  }
  if (runs_here) {
    try {
      // Runs without the lock, so other executables can install meanwhile and late callers can
      // find this flight.
      std::string answer = run_install_sequence(paths, release);
      std::lock_guard lock(flights_mutex);
      // Removed before the result is published: a later call starts its own sequence and checks
      // the disk again, and a failure is not remembered.
      flights.erase(paths.executable);
      promise.set_value(std::move(answer));
    } catch (...) {
      std::lock_guard lock(flights_mutex);
      flights.erase(paths.executable);
      promise.set_exception(std::current_exception());
    }
  }
  try {
    return result.get();
  } catch (const CommandError& error) {
    throw CommandError(error.what());  // each waiter gets its own copy
  } catch (const std::exception& error) {
    // Whatever else the sequence threw, such as a failed allocation, also reaches the caller as a
    // CommandError.
    throw CommandError(error.what());
  }
}

}  // namespace hym::commands
