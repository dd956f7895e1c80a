/*
 * Fills a temporary folder with partial downloads, finished songs and near-miss names, then checks
 * the removal count and what remains.
 */
#include "host/leftovers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>

namespace hym::host {
namespace {

namespace fs = std::filesystem;

TEST(Leftovers, PartialDownloadsGoAndSongFilesStay) {
  std::string pattern = (fs::temp_directory_path() / "hym-leftovers-XXXXXX").string();
  // mkdtemp writes the final name into pattern, so it must be a mutable string.
  const fs::path audio = ::mkdtemp(pattern.data());
  const std::set<std::string> partial = {"0b9e4f0e.m4a.part", "0b9e4f0e.webm.part-Frag3", "0b9e4f0e.m4a.ytdl"};
  // Near misses: "notes.part.txt" has .part in the middle, and "part" lacks the dot.
  const std::set<std::string> kept = {"0b9e4f0e.m4a", "1c2d.opus", "1c2d.flac.opus", "notes.part.txt", "part"};
  for (const auto& names : {partial, kept}) {
    for (const std::string& name : names) std::ofstream(audio / name) << "x";
  }
  fs::create_directory(audio / "folder.part");  // only files are removed

  EXPECT_EQ(remove_partial_downloads(audio), 3);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(audio)) left.insert(entry.path().filename().string());
  std::set<std::string> expected = kept;
  expected.insert("folder.part");
  EXPECT_EQ(left, expected);

  // A folder that does not exist counts as nothing removed.
  EXPECT_EQ(remove_partial_downloads(audio / "missing"), 0);
  fs::remove_all(audio);
}

}  // namespace
}  // namespace hym::host
