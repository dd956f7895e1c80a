// The updater plugin: check (the feed offers a newer version for this platform), download
// (accepted only with a minisign signature of the configured key) and install (the program
// file is replaced; the page then restarts the app through the process plugin).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/plugin.h"

namespace hym::platform {

struct UpdaterOptions {
  std::vector<std::string> endpoints;  // update feed addresses, https
  std::string pubkey;                  // Base64 of the minisign public-key file
  std::string current_version;         // empty: the application's version
  std::string platform = "linux-x86_64";
  std::filesystem::path install_target;  // empty: the running AppImage or program file
  // The feed is a small document; a program download has a stated maximum.
  std::uint64_t max_feed_bytes = 1u << 20;
  std::uint64_t max_download_bytes = 512ull << 20;
};

UpdaterOptions updater_options(const Json& config);

std::shared_ptr<Plugin> make_updater_plugin(UpdaterOptions options);

}  // namespace hym::platform
