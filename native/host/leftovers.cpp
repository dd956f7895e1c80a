/*
 * Deletes unfinished downloads from one folder: names are matched while walking it, and removal
 * waits until the walk ends, so deleting cannot disturb the iterator.
 */
#include "host/leftovers.h"

#include <string>
#include <vector>

namespace hym::host {
namespace {

bool partial_download(const std::string& name) {
  auto ends_with = [&](const std::string& suffix) {
    // Strictly longer, so a file named just ".part" is kept.
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends_with(".part") || ends_with(".ytdl") || name.find(".part-Frag") != std::string::npos;
}

}  // namespace

int remove_partial_downloads(const std::filesystem::path& audio_folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> leftovers;
  // A missing folder sets ec, so the loop is skipped and 0 comes back.
  for (fs::directory_iterator it(audio_folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && partial_download(it->path().filename().string())) leftovers.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& file : leftovers) removed += fs::remove(file, ec) ? 1 : 0;
  return removed;
}

}  // namespace hym::host
