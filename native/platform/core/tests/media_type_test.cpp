/*
 * Checks the type given to a path as a page asset and as a local file, where page, script and
 * style types are withheld.
 */
#include <gtest/gtest.h>

#include "platform/core/media_type.h"

using namespace hym::platform;

TEST(MediaType, NamesPageAssetsAndLocalFilesFromOneTable) {
  struct Case {
    const char* path;
    const char* asset;
    const char* local_file;
  };
  // The rows also pin that the extension's case is ignored (.MP3), and that a dot in a folder name
  // (u.d) does not start an extension.
  const Case cases[] = {
      {"/index.html", "text/html", "application/octet-stream"},  // a local page never runs
      {"/assets/app.js", "text/javascript", "application/octet-stream"},
      {"/assets/app.css", "text/css", "application/octet-stream"},
      {"/home/u/audio/a.MP3", "audio/mpeg", "audio/mpeg"},
      {"/home/u/audio/a.m4a", "audio/mp4", "audio/mp4"},
      {"/icon.svg", "image/svg+xml", "image/svg+xml"},
      {"/home/u/.mp3", "application/octet-stream", "application/octet-stream"},  // a hidden file
      {"/home/u.d/noext", "application/octet-stream", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mime_type_for(c.path), c.asset) << c.path;
    EXPECT_EQ(local_file_type_for(c.path), c.local_file) << c.path;
  }
}
