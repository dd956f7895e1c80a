// Downloads of the updater: https only, full certificate and host-name checks, and a bound on
// the size of every answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hym::platform {

struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk)> chunk;
};

// Hands the body of a 2xx answer to `sink` as it arrives. An answer over `max_bytes` is refused
// by its Content-Length before any of it is taken, and else once it grows past the bound.
// Throws std::runtime_error("{what}: {reason}") on any failure, also one thrown by `sink`.
void https_download(const std::string& url, const std::string& what, std::uint64_t max_bytes,
                    const std::function<void(std::string_view)>& sink, const DownloadProgress& progress = {});

// The whole body of a small document.
std::string https_download_text(const std::string& url, const std::string& what, std::uint64_t max_bytes);

}  // namespace hym::platform
