// The fs plugin: file work inside the application's folders, the scope's refusals, the
// system's errors, file handles, line readers and watchers.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <thread>

#include "platform/plugins/plugins.h"
#include "platform/plugins/testing/plugin_test_host.h"

namespace hym::platform {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

// gtest builds a new fixture for each test, so files, resource ids and recorded messages do not
// carry over from one test to the next.
class FsTest : public ::testing::Test {
 protected:
  // The desktop folder stands for a place outside the scope: its secret.txt is what the refusal
  // test tries to reach and then checks for its old content.
  void SetUp() override {
    fs::create_directories(local());
    fs::create_directories(app->paths().desktop);
    std::ofstream(app->paths().desktop / "secret.txt") << "private";
  }
  fs::path local() const { return app->paths().app_local_data; }
  Answer run(const std::string& cmd, Json args, std::shared_ptr<std::string> body = nullptr) {
    return app->call_wait(*plugin, cmd, std::move(args), std::move(body));
  }
  // Uses EXPECT rather than ASSERT, so a failed command is reported with its name and answer while
  // the test goes on with whatever came back.
  Answer ok(const std::string& cmd, Json args, std::shared_ptr<std::string> body = nullptr) {
    Answer a = run(cmd, std::move(args), std::move(body));
    EXPECT_TRUE(a.ok) << cmd << ": " << a.value.dump();
    return a;
  }

  std::shared_ptr<testing::TestApp> app = std::make_shared<testing::TestApp>();
  std::shared_ptr<Plugin> plugin = make_fs_plugin();
};

TEST_F(FsTest, WorksOnFilesAndFoldersOfTheApplication) {
  const std::string audio = (local() / "audio").string();
  EXPECT_EQ(ok("exists", {{"path", audio}}).value, false);
  EXPECT_FALSE(run("mkdir", {{"path", audio + "/a/b"}}).ok);  // not recursive: the parent is missing
  ok("mkdir", {{"path", audio}, {"options", {{"recursive", true}}}});

  // Bytes of every value, a NUL among them, through the body and back.
  std::string bytes(3 * 1024 * 1024 + 7, '\0');
  // The values run 0, 31, 62 and so on, wrapping at 251 (i = 9 gives 279 % 251 = 28). The pattern
  // repeats only every 251 bytes, so a lost or swapped block of a power-of-two size would not
  // compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  const std::string song = audio + "/0b7c.m4a";
  ok("write_file", {{"path", song}}, std::make_shared<std::string>(bytes));
  Answer read = ok("read_file", {{"path", song}});
  // ASSERT, because the next line dereferences the optional-like result.
  ASSERT_TRUE(read.bytes);
  EXPECT_EQ(*read.bytes, bytes);
  EXPECT_EQ(ok("stat", {{"path", song}}).value["size"], bytes.size());
  EXPECT_EQ(ok("stat", {{"path", song}}).value["isFile"], true);

  ok("write_file", {{"path", song}, {"options", {{"append", true}}}}, std::make_shared<std::string>("tail"));
  // Four more bytes for "tail": append must keep the old content instead of truncating it.
  EXPECT_EQ(ok("stat", {{"path", song}}).value["size"], bytes.size() + 4);
  // The file exists by now, so createNew has to fail.
  EXPECT_FALSE(
      run("write_file", {{"path", song}, {"options", {{"createNew", true}}}}, std::make_shared<std::string>("x")).ok);

  ok("rename", {{"oldPath", song}, {"newPath", song + ".partial"}});
  ok("copy_file", {{"fromPath", song + ".partial"}, {"toPath", song}});
  Json entries = ok("read_dir", {{"path", audio}}).value;
  // Folder entries come in no fixed order; a set makes the comparison independent of it.
  std::set<std::string> names;
  for (const Json& e : entries) {
    names.insert(e["name"]);
    EXPECT_EQ(e["isFile"], true);
  }
  EXPECT_EQ(names, (std::set<std::string>{"0b7c.m4a", "0b7c.m4a.partial"}));

  // Relative paths below a named base folder.
  ok("write_text_file",
     {{"path", "notes.txt"}, {"data", "uma\r\nduas\nlinhas"}, {"options", {{"baseDir", "AppLocalData"}}}});
  EXPECT_EQ(ok("read_text_file", {{"path", (local() / "notes.txt").string()}}).value, "uma\r\nduas\nlinhas");
  Json rid = ok("read_text_file_lines", {{"path", "notes.txt"}, {"options", {{"baseDir", "AppLocalData"}}}}).value;
  std::vector<Json> lines;
  // One call more than there are lines: the fourth must answer null for the end. The line reader
  // strips both "\r\n" and "\n", while read_text_file above returns them untouched, and the last
  // line counts although no newline ends it.
  for (int i = 0; i < 4; ++i) lines.push_back(ok("read_text_file_lines_next", {{"rid", rid}}).value["line"]);
  EXPECT_EQ(lines, (std::vector<Json>{"uma", "duas", "linhas", nullptr}));

  ok("truncate", {{"path", song}, {"len", 10}});
  EXPECT_EQ(ok("stat", {{"path", song}}).value["size"], 10);
  ok("remove", {{"path", song}});
  EXPECT_FALSE(run("remove", {{"path", audio}}).ok);  // not empty, not recursive
  ok("remove", {{"path", audio}, {"options", {{"recursive", true}}}});
  EXPECT_FALSE(fs::exists(audio));
}

TEST_F(FsTest, RefusesPathsOutsideTheScopeAndTouchesNothing) {
  // A link inside the allowed folder that leads out of it, so a check of the path's text alone
  // would accept desk/secret.txt.
  fs::create_symlink(app->paths().desktop, local() / "desk");
  const std::string secret = (app->paths().desktop / "secret.txt").string();
  // Different spellings of one forbidden file: direct, through "..", through the link, and with
  // percent-encoded dots. Collapsing desk/.. as text would leave Desktop/secret.txt under local(),
  // which looks allowed; the refusal has to hold for this spelling too.
  const std::vector<std::string> outside = {
      secret,
      (local() / "../../home/Desktop/secret.txt").string(),
      (local() / "desk/secret.txt").string(),
      (local() / "desk/../Desktop/secret.txt").string(),  // ".." climbs from the link's target
      (local() / "%2e%2e/%2e%2e/home/Desktop/secret.txt").string(),
  };
  auto body = std::make_shared<std::string>("overwritten");
  for (const std::string& p : outside) {
    SCOPED_TRACE(p);
    // The message repeats the path as the caller spelled it, not its resolved form.
    const std::string refusal = "forbidden path: " + p;
    EXPECT_EQ(run("read_file", {{"path", p}}).value, refusal);
    EXPECT_EQ(run("exists", {{"path", p}}).value, refusal);
    EXPECT_EQ(run("write_file", {{"path", p}}, body).value, refusal);
    EXPECT_EQ(run("remove", {{"path", p}}).value, refusal);
    EXPECT_EQ(run("open", {{"path", p}}).value, refusal);
    // The source is inside the scope but does not exist, so getting this message shows that the
    // target is checked before the file system can report a missing file.
    EXPECT_EQ(run("rename", {{"oldPath", (local() / "x").string()}, {"newPath", p}}).value, refusal);
  }
  // A relative path below a base folder outside the scope is refused as well.
  EXPECT_EQ(run("read_file", {{"path", "secret.txt"}, {"options", {{"baseDir", "Desktop"}}}}).value,
            "forbidden path: " + secret);
  // Read directly, not through the plugin, to show that none of the refused writes and removals
  // reached the disk.
  std::ifstream in(secret);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "private");
}

// The shell scope runs what lies in bin/: the page must not put a program there, nor move the
// folder or what it holds.
TEST_F(FsTest, ThePageWritesNothingInTheToolsFolder) {
  const fs::path bin = local() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "yt-dlp") << "installed";
  std::ofstream(local() / "mine") << "#!/bin/sh\n";
  // A second name for bin/, outside it by text; writing through the link must be refused as well.
  fs::create_directory_symlink(bin, local() / "tools");
  const std::string tool = (bin / "yt-dlp").string();
  auto program = std::make_shared<std::string>("#!/bin/sh\nid\n");
  // The path in refused is the one the message must name. For a rename or copy that is whichever
  // side touches bin/, and for a path relative to baseDir it is the absolute result.
  struct Case {
    std::string cmd;
    Json args;
    std::string refused;
  };
  // Beyond plain writes, the list covers opening for write or append, moving the tool away, and
  // renaming local() itself, which would carry bin/ along with it.
  const std::vector<Case> cases = {
      {"write_file", {{"path", tool}, {"options", {{"mode", 0755}}}}, tool},
      {"write_file", {{"path", (bin / "other").string()}}, (bin / "other").string()},
      {"write_file", {{"path", (local() / "tools/yt-dlp").string()}}, (local() / "tools/yt-dlp").string()},
      {"write_file", {{"path", "bin/yt-dlp"}, {"options", {{"baseDir", "AppLocalData"}}}}, tool},
      {"write_text_file", {{"path", tool}, {"data", "#!/bin/sh"}}, tool},
      {"create", {{"path", tool}}, tool},
      {"open", {{"path", tool}, {"options", {{"write", true}}}}, tool},
      {"open", {{"path", tool}, {"options", {{"append", true}}}}, tool},
      {"truncate", {{"path", tool}}, tool},
      {"remove", {{"path", tool}}, tool},
      {"rename", {{"oldPath", (local() / "mine").string()}, {"newPath", tool}}, tool},
      {"rename", {{"oldPath", tool}, {"newPath", (local() / "moved").string()}}, tool},
      {"rename", {{"oldPath", local().string()}, {"newPath", (local().string() + ".old")}}, local().string()},
      {"copy_file", {{"fromPath", (local() / "mine").string()}, {"toPath", tool}}, tool},
      {"mkdir", {{"path", (bin / "sub").string()}}, (bin / "sub").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    // Each command gets the program as its body, including those that read their data from the
    // arguments.
    Answer a = run(c.cmd, c.args, program);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.message(), "forbidden path: " + c.refused);
  }
  // The refusals must also have had no effect: the installed file keeps its content and no new one
  // appeared.
  std::ifstream in(bin / "yt-dlp");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "installed");
  EXPECT_FALSE(fs::exists(bin / "other"));
  // Reading it is fine, and so is writing beside it.
  EXPECT_EQ(ok("exists", {{"path", tool}}).value, true);
  EXPECT_EQ(ok("read_file", {{"path", tool}}).data(), "installed");
  // The name begins with "bin" but is a sibling of the folder, so a comparison of bare string
  // prefixes would wrongly refuse it.
  ok("write_file", {{"path", (local() / "binaries").string()}}, program);
}

TEST_F(FsTest, ReportsTheSystemsErrors) {
  const std::string missing = (local() / "missing.m4a").string();
  struct Case {
    const char* cmd;
    Json args;
    std::string message;
  };
  // The whole text is compared, as the rejection message is what the caller sees. Reading a folder
  // gives "failed to read" where a missing file gives "failed to open", because Linux lets a
  // folder be opened read-only and fails only at the read. The last case passes no body at all,
  // which is an error distinct from an empty one.
  const std::vector<Case> cases = {
      {"read_file", {{"path", missing}}, "failed to open file at path " + missing + ": No such file or directory"},
      {"stat", {{"path", missing}}, "failed to get metadata of " + missing + ": No such file or directory"},
      {"remove", {{"path", missing}}, "failed to remove " + missing + ": No such file or directory"},
      {"read_dir", {{"path", missing}}, "failed to read directory " + missing + ": No such file or directory"},
      {"read_file",
       {{"path", local().string()}},
       "failed to read file at path " + local().string() + ": Is a directory"},
      {"read_text_file_lines_next", {{"rid", 999}}, "resource id 999 is invalid"},
      {"read_file",
       {{"options", Json::object()}},
       "invalid args `path` for command `plugin:fs|read_file`: command plugin:fs|read_file missing required key path"},
      {"write_file", {{"path", missing}}, "write_file takes the file's bytes as the request body"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.cmd, c.args).value, c.message) << c.cmd;
}

TEST_F(FsTest, FileHandlesReadWriteAndSeek) {
  const std::string file = (local() / "handle.bin").string();
  Json rid = ok("create", {{"path", file}}).value;
  EXPECT_EQ(ok("write", {{"rid", rid}}, std::make_shared<std::string>("0123456789")).value, 10);
  // Whence 0 counts from the start and 2 from the end. After ten bytes are written, offset 2 reads
  // "234"; offset -1 from the end lands on 10 - 1 = 9, where a read of 100 returns just the last
  // byte.
  EXPECT_EQ(ok("seek", {{"rid", rid}, {"offset", 2}, {"whence", 0}}).value, 2);
  EXPECT_EQ(*ok("read", {{"rid", rid}, {"len", 3}}).bytes, "234");
  EXPECT_EQ(ok("seek", {{"rid", rid}, {"offset", -1}, {"whence", 2}}).value, 9);
  EXPECT_EQ(*ok("read", {{"rid", rid}, {"len", 100}}).bytes, "9");
  EXPECT_EQ(*ok("read", {{"rid", rid}, {"len", 100}}).bytes, "");  // the end
  // Works through the handle although its position is past the new end.
  ok("ftruncate", {{"rid", rid}, {"len", 4}});
  EXPECT_EQ(ok("fstat", {{"rid", rid}}).value["size"], 4);

  // A second handle on the same file, opened for reading only: writing through it must fail even
  // though the first one could write.
  Json ro = ok("open", {{"path", file}, {"options", {{"read", true}}}}).value;
  EXPECT_FALSE(run("write", {{"rid", ro}}, std::make_shared<std::string>("x")).ok);
  EXPECT_FALSE(run("open", {{"path", file + ".none"}, {"options", {{"read", true}}}}).ok);
}

TEST_F(FsTest, ReadAsksForNoMoreMemoryThanTheFileHolds) {
  const std::string file = (local() / "small.bin").string();
  std::ofstream(file) << "0123456789";
  Json rid = ok("open", {{"path", file}, {"options", {{"read", true}}}}).value;
  // Leaves 10 - 4 = 6 bytes, so the answer must depend on the position and not just on the file's
  // size.
  ok("seek", {{"rid", rid}, {"offset", 4}, {"whence", 0}});
  // The peak of the process's resident memory: a buffer of the asked length would raise it by 1 GiB.
  auto peak_kib = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in KiB. It is a high-water mark that does not fall when memory is freed,
    // so even a short-lived buffer shows in the difference if its pages were touched.
    return usage.ru_maxrss;
  };
  const long before = peak_kib();
  Answer a = ok("read", {{"rid", rid}, {"len", 1ull << 30}});
  EXPECT_EQ(*a.bytes, "456789");
  // 256 * 1024 KiB is 256 MiB: ample room for unrelated growth, yet a quarter of the 1 GiB asked
  // for.
  EXPECT_LT(peak_kib() - before, 256 * 1024);
  EXPECT_EQ(*ok("read", {{"rid", rid}, {"len", 1ull << 30}}).bytes, "");
}

TEST_F(FsTest, WatchSendsChangesOnTheChannel) {
  const fs::path dir = local() / "watched";
  // The subfolder exists before the watch starts, so the event below arrives only if the recursive
  // walk registered it.
  fs::create_directories(dir / "sub");
  // The number after the colon is the channel id, which recording_channel(7) uses to find the
  // messages.
  Json rid =
      ok("watch", {{"paths", {dir.string()}}, {"options", {{"recursive", true}}}, {"onEvent", "__CHANNEL__:7"}}).value;
  std::ofstream(dir / "sub" / "new.txt") << "x";
  auto channel = app->recording_channel(7);
  bool seen = false;
  // Events arrive from the watcher's thread, so poll for them: at most 200 rounds of 10 ms, about
  // two seconds, ending early once the message is seen.
  for (int i = 0; i < 200 && !seen; ++i) {
    for (const Json& m : channel->messages()) {
      // Writing the file also causes "modify" messages, so look for the create among all of them
      // instead of expecting an exact list.
      seen = seen || (m["type"] == "create" && m["paths"][0] == (dir / "sub" / "new.txt").string());
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
  ok("unwatch", {{"rid", rid}});
  // The first unwatch released the id, so a second one must fail.
  EXPECT_FALSE(run("unwatch", {{"rid", rid}}).ok);
  EXPECT_EQ(run("watch", {{"paths", {app->paths().desktop.string()}}, {"onEvent", "__CHANNEL__:8"}}).value,
            "forbidden path: " + app->paths().desktop.string());
}

}  // namespace
}  // namespace hym::platform
