// What an earlier run of the program left behind when it ended during a download.
#pragma once

#include <filesystem>

namespace hym::host {

// Removes the partial downloads of the audio folder (yt-dlp's "<id>.<ext>.part" and its
// fragment and resume files). Nothing runs that could still be writing them: a program's
// children end with it. Answers how many files went; a missing folder is no error.
int remove_partial_downloads(const std::filesystem::path& audio_folder);

}  // namespace hym::host
