// The six application commands, as plain synchronous functions. The dispatcher reads their
// arguments and runs them on the blocking pool; every failure throws
// hym::platform::CommandError carrying the message the page receives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hym::commands {

struct CommandEnv {
  // $APPLOCALDATA, or empty with the resolver's error text in app_local_data_error.
  std::filesystem::path app_local_data;
  std::string app_local_data_error;
  // Folders below which the file commands accept paths: $APPLOCALDATA, $APPDATA, $APPCACHE.
  std::vector<std::filesystem::path> allowed_roots;
};

// One progress message of a download: bytes written so far, and the announced length (0 when
// the server announced none; the last message raises it to the bytes written).
struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
};
using ProgressSink = std::function<void(const DownloadProgress&)>;

// What a download wrote: the byte count and the SHA-256 of those bytes (64 lower-case hex
// digits), taken as they streamed so that checking the file needs no second read of it.
struct DownloadResult {
  std::uint64_t bytes = 0;
  std::string sha256;
};

std::string cloud_storage_hash_file(const CommandEnv&, const std::string& path);
std::uint64_t cloud_storage_file_size(const CommandEnv&, const std::string& path);
void cloud_storage_rename_file(const CommandEnv&, const std::string& from, const std::string& to);
DownloadResult cloud_storage_download_to_file(const CommandEnv&, const std::string& url, const std::string& dest_path,
                                              const std::optional<std::map<std::string, std::string>>& headers,
                                              const ProgressSink& progress);
std::string ensure_ffmpeg(const CommandEnv&);  // full path of the installed tool
std::string ensure_yt_dlp(const CommandEnv&);

}  // namespace hym::commands
