// cloud_storage_download_to_file: streams one GET into a file, with throttled progress messages,
// digesting the bytes as they are written, on a thread of its own beside the transfer.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "commands/background_sha256.h"
#include "commands/commands.h"
#include "commands/http_get.h"
#include "commands/http_status.h"
#include "commands/path_policy.h"
#include "commands/text.h"
#include "platform/core/ipc.h"

namespace hym::commands {
namespace {

using platform::CommandError;
using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// A download that moves nothing for this long is dead; without a limit the caller would wait forever.
constexpr auto kStallTimeout = std::chrono::seconds(60);

class DownloadSink {
 public:
  DownloadSink(const std::string& dest_path, const ProgressSink& progress) : dest_(dest_path), progress_(progress) {}
  ~DownloadSink() {
    if (fd_ >= 0) ::close(fd_);
  }

  std::optional<std::string> on_head(const HttpHead& head) {
    if (head.status < 200 || head.status > 299) return "HTTP " + status_with_reason(head.status);
    total_ = head.content_length.value_or(0);
    std::filesystem::path parent = std::filesystem::path(dest_).parent_path();
    if (!parent.empty()) {
      std::error_code error;
      std::filesystem::create_directories(parent, error);
      if (error) return "mkdir " + lossy_path(parent) + ": " + os_error_text(error.value());
    }
    // A link as the last component is not followed: a dangling one could name a file outside
    // the data folders that the path check, which saw only the link, never admitted.
    fd_ = ::open(dest_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) return "create " + dest_ + ": " + os_error_text(errno);
    last_message_ = Clock::now();
    return std::nullopt;
  }

  std::optional<std::string> on_body(const char* data, std::size_t size) {
    digest_.update(data, size);
    while (size > 0) {
      ssize_t written = ::write(fd_, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return "write: " + os_error_text(errno);
      if (written == 0) return std::string("write: failed to write whole buffer");
      data += written;
      size -= static_cast<std::size_t>(written);
      downloaded_ += static_cast<std::uint64_t>(written);
    }
    auto now = Clock::now();
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last_message_) >= kProgressInterval) {
      send({downloaded_, total_});
      last_message_ = now;
    }
    return std::nullopt;
  }

  // The file is unbuffered here; closing it is where a delayed write error shows.
  std::optional<std::string> finish() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return "flush: " + os_error_text(errno);
    send({downloaded_, std::max(total_, downloaded_)});
    return std::nullopt;
  }

  DownloadResult result() { return {downloaded_, digest_.finish_hex()}; }

 private:
  // A message that cannot be delivered never stops the download.
  void send(const DownloadProgress& message) {
    if (!progress_) return;
    try {
      progress_(message);
    } catch (...) {
    }
  }

  const std::string& dest_;
  const ProgressSink& progress_;
  int fd_ = -1;
  std::uint64_t downloaded_ = 0;
  std::uint64_t total_ = 0;
  BackgroundSha256 digest_;
  Clock::time_point last_message_;
};

}  // namespace

DownloadResult cloud_storage_download_to_file(const CommandEnv& env, const std::string& url,
                                              const std::string& dest_path,
                                              const std::optional<std::map<std::string, std::string>>& headers,
                                              const ProgressSink& progress) {
  if (!is_allowed_path(env, dest_path)) throw CommandError("create " + dest_path + ": " + kOutsideDataFolders);
  if (is_in_tool_folder(env, dest_path)) throw CommandError("create " + dest_path + ": " + kInToolFolder);

  DownloadSink sink(dest_path, progress);
  HttpGetRequest request;
  request.url = url;
  if (headers) request.headers.assign(headers->begin(), headers->end());
  request.stall_timeout = kStallTimeout;
  request.on_head = [&](const HttpHead& head) { return sink.on_head(head); };
  request.on_body = [&](const char* data, std::size_t size) { return sink.on_body(data, size); };

  HttpOutcome outcome = http_get(request);
  switch (outcome.failure) {
    case HttpFailure::none: break;
    case HttpFailure::client: throw CommandError("client: " + outcome.message);
    case HttpFailure::request: throw CommandError("request: " + outcome.message);
    case HttpFailure::stream: throw CommandError("stream: " + outcome.message);
    case HttpFailure::callback: throw CommandError(outcome.message);
  }
  if (auto failure = sink.finish()) throw CommandError(*failure);
  return sink.result();
}

}  // namespace hym::commands
