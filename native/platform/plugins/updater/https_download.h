// Downloads of the updater: https only, full certificate and host-name checks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace hym::platform {

struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk)> chunk;
};

// The body of a 2xx answer; throws std::runtime_error("{what}: {reason}") otherwise.
std::string https_download(const std::string& url, const std::string& what, const DownloadProgress& progress = {});

}  // namespace hym::platform
