// The install sequence of the two external tools, written once and driven by a ToolRelease.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "commands/commands.h"

namespace hym::commands {

struct GzipAsset {
  std::size_t output_limit;         // an output that reaches this many bytes is refused
  std::size_t initial_reservation;  // bytes reserved before decoding starts
};

// Texts of one tool. Placeholders: {error}, {status}, {asset}, {tag}, {expected}, {actual}, {limit}.
struct ToolMessages {
  std::string network;      // connecting, redirects, the response head, or a stalled transfer
  std::string http_status;  // a status outside 200-299
  std::string body_read;    // the body could not be read whole
  std::string digest_mismatch;
  std::string gzip_corrupt;  // only with a GzipAsset
  std::string gzip_limit;
  std::string gzip_task_failed;
};

struct ToolRelease {
  std::string executable_name;                         // the file in "bin" of the local data folder
  std::string tag;                                     // also the whole content of the version marker
  std::string asset;                                   // the release asset requested
  std::string download_url;                            // the full request address of the asset
  std::map<std::string, std::string> expected_sha256;  // asset name -> 64 lower-case hex digits
  std::uint64_t min_executable_size = 0;
  bool refuse_script_head = false;  // an installed file starting with "#!" is not kept
  std::optional<GzipAsset> gzip;    // the asset is a gzip stream of the executable
  std::chrono::seconds stall_timeout{60};
  ToolMessages messages;
};

// Makes sure the tool is installed and answers the executable's full path. One sequence runs
// at a time per executable: a call that arrives while another runs waits and answers its result.
std::string install_tool(const CommandEnv& env, const ToolRelease& release);

ToolRelease ffmpeg_release();
ToolRelease yt_dlp_release();

}  // namespace hym::commands
