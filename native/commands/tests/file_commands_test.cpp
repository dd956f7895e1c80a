// Hash, size and rename of song files, and the data-folder rule they share.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "commands/commands.h"
#include "support/test_support.h"

namespace hym::commands::test {
namespace {

namespace fs = std::filesystem;

// Runs the hash, size and rename commands on real files in a scratch tree and checks their results
// and the exact text of their errors. Each test gets its own Scratch and the CommandEnv made from
// it, so a test may widen env without affecting another. Paths go in as strings, mostly built by
// local(), and a failure comes back as text through error_of. Since env is initialised from
// scratch, scratch has to stay declared before it.
class FileCommands : public ::testing::Test {
 protected:
  Scratch scratch;
  CommandEnv env = scratch.env();
  std::string local(const std::string& name) const { return (scratch.local() / name).string(); }
};

// Both digests are the well-known SHA-256 values of the empty input and of "abc". Written out in
// full, they do not depend on openssl_sha256_hex, which the other hash tests compare with.
TEST_F(FileCommands, HashesKnownInputs) {
  write_file(local("empty"), "");
  write_file(local("abc"), "abc");
  EXPECT_EQ(cloud_storage_hash_file(env, local("empty")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(cloud_storage_hash_file(env, local("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FileCommands, HashesFilesAroundTheBlockSize) {
  // The sizes lie one below, at and one above 65536, and the last, 196625 bytes, is three full
  // blocks and a rest of 17. A read loop that drops or repeats a short last block gives a wrong
  // digest here.
  for (std::size_t size : {1u, 65535u, 65536u, 65537u, 3u * 65536u + 17u}) {
    std::string bytes = patterned_bytes(size);
    write_file(local("song.mp3"), bytes);
    EXPECT_EQ(cloud_storage_hash_file(env, local("song.mp3")), openssl_sha256_hex(bytes)) << size << " bytes";
  }
}

TEST_F(FileCommands, HashFollowsALinkToItsTarget) {
  std::string bytes = patterned_bytes(1000);
  write_file(local("target"), bytes);
  // The link and its target both lie in the data folder, so the path rule lets the link through. A
  // link that leads out is refused further down.
  fs::create_symlink(local("target"), local("link"));
  EXPECT_EQ(cloud_storage_hash_file(env, local("link")), openssl_sha256_hex(bytes));
}

TEST_F(FileCommands, HashesSideBySide) {
  std::string first = patterned_bytes(2'000'000), second = patterned_bytes(1'500'000);
  write_file(local("one"), first);
  write_file(local("two"), second);
  // std::launch::async puts each call on its own thread; the default policy could put both off
  // until get() and run them one after the other. The inputs differ in content and length, so
  // state shared between the calls would spoil a digest.
  auto one = std::async(std::launch::async, [&] { return cloud_storage_hash_file(env, local("one")); });
  auto two = std::async(std::launch::async, [&] { return cloud_storage_hash_file(env, local("two")); });
  EXPECT_EQ(one.get(), openssl_sha256_hex(first));
  EXPECT_EQ(two.get(), openssl_sha256_hex(second));
}

TEST_F(FileCommands, HashFailuresNameTheOpenStep) {
  fs::create_directory(local("folder"));
  EXPECT_EQ(error_of([&] { cloud_storage_hash_file(env, local("missing")); }),
            "open: No such file or directory (os error 2)");
  // Linux lets a folder be opened for reading and fails only at the read, but the expected text
  // still carries the "open" prefix. Hash errors leave out the path, unlike those of size and
  // rename.
  EXPECT_EQ(error_of([&] { cloud_storage_hash_file(env, local("folder")); }), "open: Is a directory (os error 21)");
}

TEST_F(FileCommands, SizeOfFilesFoldersAndLinks) {
  write_file(local("song.mp3"), patterned_bytes(123457));
  fs::create_symlink(local("song.mp3"), local("link"));
  fs::create_directory(local("folder"));
  struct stat folder_info {};
  // A folder's own size depends on the file system, so the expected value is taken from stat
  // instead of being written down.
  ASSERT_EQ(::stat(local("folder").c_str(), &folder_info), 0);

  EXPECT_EQ(cloud_storage_file_size(env, local("song.mp3")), 123457u);
  // The size is that of the target; lstat would give the length of the link's text.
  EXPECT_EQ(cloud_storage_file_size(env, local("link")), 123457u);
  EXPECT_EQ(cloud_storage_file_size(env, local("folder")), static_cast<std::uint64_t>(folder_info.st_size));
  EXPECT_EQ(error_of([&] { cloud_storage_file_size(env, local("missing")); }),
            "stat " + local("missing") + ": No such file or directory (os error 2)");
}

TEST_F(FileCommands, RenameReplacesAnExistingDestination) {
  write_file(local("song.tmp"), "new audio");
  // The old content is the longer one, so writing over it in place without cutting it would leave
  // a visible tail.
  write_file(local("song.mp3"), "old audio, longer than the new one");
  cloud_storage_rename_file(env, local("song.tmp"), local("song.mp3"));
  EXPECT_EQ(read_file(local("song.mp3")), "new audio");
  EXPECT_FALSE(fs::exists(local("song.tmp")));
}

TEST_F(FileCommands, RenameCreatesNoFolderAndLeavesBothNamesOnFailure) {
  write_file(local("song.tmp"), "audio");
  std::string to = local("missing-folder/song.mp3");
  EXPECT_EQ(error_of([&] { cloud_storage_rename_file(env, local("song.tmp"), to); }),
            "rename " + local("song.tmp") + " -> " + to + ": No such file or directory (os error 2)");
  // The failed rename must not have made the parent folder, and the source must still hold its
  // audio.
  EXPECT_FALSE(fs::exists(local("missing-folder")));
  EXPECT_EQ(read_file(local("song.tmp")), "audio");

  EXPECT_EQ(error_of([&] { cloud_storage_rename_file(env, local("gone"), local("song.mp3")); }),
            "rename " + local("gone") + " -> " + local("song.mp3") + ": No such file or directory (os error 2)");
}

TEST_F(FileCommands, RenameNeverCopiesAcrossFileSystems) {
  std::string templ = "/dev/shm/hym-commands-XXXXXX";
  // mkdtemp replaces the X's inside templ itself, so templ holds the real folder name afterwards.
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(templ.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  fs::path other = templ;
  struct stat here {
  }, there{};
  ::stat(scratch.local().c_str(), &here);
  ::stat(other.c_str(), &there);
  // With equal device numbers the rename would simply succeed and prove nothing, so the folder is
  // removed and the test skipped.
  if (here.st_dev == there.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  // Without this extra root the path rule would refuse the destination before the rename was
  // tried.
  env.allowed_roots.push_back(other);
  write_file(local("song.tmp"), "audio");
  std::string to = (other / "song.mp3").string();
  std::string message = error_of([&] { cloud_storage_rename_file(env, local("song.tmp"), to); });
  // This has to be read before the folder is removed, or it would be false in any case.
  bool copied = fs::exists(to);
  fs::remove_all(other);
  EXPECT_EQ(message, "rename " + local("song.tmp") + " -> " + to + ": Invalid cross-device link (os error 18)");
  EXPECT_FALSE(copied);
  EXPECT_EQ(read_file(local("song.tmp")), "audio");
}

// Every command refuses a path that does not lie below one of the application's data folders.
TEST_F(FileCommands, RefusePathsOutsideTheDataFolders) {
  // The file really exists, so a refusal cannot be mistaken for a missing file.
  write_file(scratch.outside() / "secret", "secret");
  fs::create_symlink(scratch.outside(), scratch.local() / "escape");
  fs::create_directories(scratch.local() / "sub");
  const std::string outside = (scratch.outside() / "secret").string();
  const std::string refusal = "the path is outside the application's data folders";

  const std::vector<std::string> paths = {
      outside,
      local("sub/../../outside/secret"),      // climbs out
      local("escape/secret"),                 // a link that leads out
      local("not-yet/../../outside/secret"),  // climbs out through a missing folder
      scratch.local().string(),               // the data folder itself
      "",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(error_of([&] { cloud_storage_hash_file(env, path); }), "open: " + refusal);
    EXPECT_EQ(error_of([&] { cloud_storage_file_size(env, path); }), "stat " + path + ": " + refusal);
    // The destination is a permitted path, so the refusal can only come from the source.
    EXPECT_EQ(error_of([&] { cloud_storage_rename_file(env, path, local("song.mp3")); }),
              "rename " + path + " -> " + local("song.mp3") + ": " + refusal);
  }
  // A NUL byte would cut the path short at the system call, inside the folder.
  std::string with_nul = local("a") + std::string(1, '\0') + "/../../../outside/secret";
  EXPECT_EQ(error_of([&] { cloud_storage_hash_file(env, with_nul); }), "open: " + refusal);

  write_file(local("song.tmp"), "audio");
  EXPECT_EQ(error_of([&] { cloud_storage_rename_file(env, local("song.tmp"), outside); }),
            "rename " + local("song.tmp") + " -> " + outside + ": " + refusal);
  // A refused rename leaves the outside file as it was and the source in place.
  EXPECT_EQ(read_file(outside), "secret");
  EXPECT_TRUE(fs::exists(local("song.tmp")));
}

TEST_F(FileCommands, RenameNeitherPlacesNorMovesTools) {
  // The bin folder lies below a data folder, so the general rule alone would let these renames
  // through.
  fs::create_directories(scratch.local() / "bin");
  write_file(local("bin/yt-dlp"), "tool");
  write_file(local("song.tmp"), "#!/bin/sh\n");
  const std::string refusal = "the path is in the tools' folder, which only the tool installers write";
  struct Case {
    std::string from, to;
  };
  // The rule holds for source and destination alike, for a name not yet present in bin, and for
  // the folder itself, whose move would carry the tools away.
  const std::vector<Case> cases = {
      {local("song.tmp"), local("bin/yt-dlp")},  // a program of the page's into place
      {local("song.tmp"), local("bin/new-tool")},
      {local("bin/yt-dlp"), local("song.mp3")},  // the installed tool out of place
      {local("bin"), local("elsewhere")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { cloud_storage_rename_file(env, c.from, c.to); }),
              "rename " + c.from + " -> " + c.to + ": " + refusal);
  }
  EXPECT_EQ(read_file(local("bin/yt-dlp")), "tool");
  EXPECT_TRUE(fs::exists(local("song.tmp")));
}

TEST_F(FileCommands, AcceptEveryDataFolderAndRelativePathsInsideThem) {
  write_file(scratch.data() / "a", "in data");
  write_file(scratch.cache() / "b", "in cache");
  EXPECT_EQ(cloud_storage_file_size(env, (scratch.data() / "a").string()), 7u);
  EXPECT_EQ(cloud_storage_file_size(env, (scratch.cache() / "b").string()), 8u);

  // The working directory belongs to the whole process, so it is put back before the results are
  // checked. EXPECT_NO_THROW catches a failure, so the restoring line is still reached.
  fs::path previous = fs::current_path();
  fs::current_path(scratch.local());
  write_file(scratch.local() / "c", "relative");
  std::uint64_t size = 0;
  // A relative path is resolved against the working directory before the rule is applied, while
  // the message repeats it as it was given.
  std::string refused = error_of([&] { cloud_storage_file_size(env, "../outside/secret"); });
  EXPECT_NO_THROW(size = cloud_storage_file_size(env, "c"));
  fs::current_path(previous);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(refused, "stat ../outside/secret: the path is outside the application's data folders");
}

}  // namespace
}  // namespace hym::commands::test
