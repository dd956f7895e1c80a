/*
 * Drives the shell plugin through its commands, with small shell scripts standing in for the real
 * programs and the opener. The fixture supplies its own program lookup, which reads the fixture's
 * fields at each call, so a test sets rules in those fields, writes a script into bin and then
 * calls the plugin. Scripts print or save what they received, which shows the arguments, working
 * folder and environment that really reached the child. Refusal tests compare whole messages, and
 * some also check that the script left no trace. The last test uses the default lookup, so there
 * the capability names the programs.
 */
#include "platform/plugins/shell/shell_plugin.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/plugins/testing/plugin_test_host.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

using testing::TestApp;
namespace fs = std::filesystem;

// The interpreter line and the execute permission are both needed, because the plugin starts the
// file directly and not through a shell.
void write_program(const fs::path& file, const std::string& script) {
  std::ofstream(file) << "#!/bin/sh\n" << script;
  fs::permissions(file, fs::perms::owner_all);
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShellPluginTest : public ::testing::Test {
 protected:
  // Declaration order counts: bin and opened are computed from app, and plugin, declared last, is
  // built by plugin_with, which already uses them.
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  fs::path bin = app->paths().app_local_data / "bin";
  fs::path opened = app->root() / "opened.txt";
  std::vector<ProgramOption> options_for_yt_dlp;
  std::vector<std::string> leading_args_for_yt_dlp;
  fs::path working_folder_for_yt_dlp;
  // ffmpeg with the rules of a program that reads one file and writes one.
  ShellProgram ffmpeg{"ffmpeg", bin / "ffmpeg"};

  // Builds a plugin whose opener saves its first argument to the opened file. The printf adds no
  // line break, so the file can be compared with the address byte for byte.
  std::shared_ptr<Plugin> plugin_with(bool open) {
    fs::create_directories(bin);
    write_program(app->root() / "opener", "printf '%s' \"$1\" > '" + opened.string() + "'\n");
    ShellOptions options;
    options.open = open;
    options.opener = (app->root() / "opener").string();
    // Captures the fixture rather than copies of its fields, so a change to ffmpeg or the yt-dlp
    // fields takes effect at the next call, even on a plugin built earlier. Other names get
    // nullopt, which the plugin turns into a refusal.
    options.lookup = [this](const Invocation&, const std::string& name) -> std::optional<ShellProgram> {
      if (name == "ffmpeg") return ffmpeg;
      if (name != "yt-dlp") return std::nullopt;
      ShellProgram yt_dlp{name, bin / name, true, options_for_yt_dlp};
      yt_dlp.leading_args = leading_args_for_yt_dlp;
      yt_dlp.working_folder = working_folder_for_yt_dlp;
      return yt_dlp;
    };
    return make_shell_plugin(options);
  }
  std::shared_ptr<Plugin> plugin = plugin_with(true);

  // Spawns with a fresh channel and waits for the program's end.
  std::vector<Json> spawn_and_wait(const std::string& program, Json args, std::uint64_t channel = 1) {
    auto answer =
        app->call_wait(*plugin, "spawn",
                       {{"program", program}, {"args", args}, {"onEvent", "__CHANNEL__:" + std::to_string(channel)}});
    EXPECT_TRUE(answer.ok) << answer.message();
    auto ch = app->recording_channel(channel);
    // The spawn answer arrives while the program may still be running; Terminated is sent after
    // the last line, so seeing it at the back means the list is complete.
    ch->wait_for([](const std::vector<Json>& m) { return !m.empty() && m.back()["event"] == "Terminated"; });
    return ch->messages();
  }
};

// The script prints each argument on its own line, so a shell in between would show up as split
// words or an expanded $(id). Its \377 is the byte 0xFF, which is not valid UTF-8 and must arrive
// as U+FFFD, the bytes EF BF BD, with the carriage return gone. The last line has no line break
// and must still be reported.
TEST_F(ShellPluginTest, SpawnPassesArgumentsWithoutAShellAndReportsLinesThenTheEnd) {
  write_program(bin / "yt-dlp",
                "for a in \"$@\"; do echo \"$a\"; done\nprintf 'bad \\377 byte\\r\\n'\necho oops >&2\nprintf 'no "
                "newline'\nexit 3\n");
  auto messages = spawn_and_wait("yt-dlp", {"--out", "a b; rm -rf /", "$(id)", "'q'"});
  // Sorted by stream because the two are read apart: only the order within each is checked, not
  // how they interleave.
  std::vector<std::string> out, err;
  for (const Json& m : messages) {
    if (m["event"] == "Stdout") out.push_back(m["payload"]);
    if (m["event"] == "Stderr") err.push_back(m["payload"]);
  }
  EXPECT_EQ(
      out, (std::vector<std::string>{"--out", "a b; rm -rf /", "$(id)", "'q'", "bad \xEF\xBF\xBD byte", "no newline"}));
  EXPECT_EQ(err, std::vector<std::string>{"oops"});
  EXPECT_EQ(messages.back()["payload"], (Json{{"code", 3}, {"signal", nullptr}}));
}

// The script starts a sleep in the background, prints its id and waits, which gives the child a
// program of its own. Killing only the shell would leave that sleep running. The final call passes
// the test's own process id, which is not in the plugin's set: it must answer ok and do nothing,
// or the test program would end itself.
TEST_F(ShellPluginTest, KillEndsTheChildAndWhatItStarted) {
  write_program(bin / "ffmpeg", "sleep 300 &\necho $!\nwait\n");
  auto started =
      app->call_wait(*plugin, "spawn", {{"program", "ffmpeg"}, {"args", Json::array()}, {"onEvent", "__CHANNEL__:7"}});
  ASSERT_TRUE(started.ok) << started.message();
  auto ch = app->recording_channel(7);
  // The first line carries the sleep's id, so waiting for it also ensures the sleep exists before
  // the kill.
  ASSERT_TRUE(ch->wait_for([](const std::vector<Json>& m) { return !m.empty(); }));
  pid_t grandchild = std::stoi(ch->messages()[0]["payload"].get<std::string>());

  EXPECT_TRUE(app->call_wait(*plugin, "kill", {{"cmd", "killChild"}, {"pid", started.value}}).ok);
  ASSERT_TRUE(ch->wait_for([](const std::vector<Json>& m) { return m.back()["event"] == "Terminated"; }));
  EXPECT_EQ(ch->messages().back()["payload"], (Json{{"code", nullptr}, {"signal", SIGKILL}}));
  // Signal 0 only asks whether the process exists. An ended process still counts until it is
  // reaped, and that happens outside this test, so the loop allows up to 2000 times 5 ms, or 10
  // seconds.
  for (int i = 0; i < 2000 && ::kill(grandchild, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(::kill(grandchild, 0), 0) << "the program's own child still runs";

  // A process the plugin did not start is never signalled.
  EXPECT_TRUE(app->call_wait(*plugin, "kill", {{"cmd", "killChild"}, {"pid", ::getpid()}}).ok);
}

// The argument "-i x.mp3" holds a space and must reach the script whole as $1. Unlike the lines of
// spawn, the collected text keeps its line breaks.
TEST_F(ShellPluginTest, ExecuteCollectsOutputAndExitCode) {
  write_program(bin / "ffmpeg", "echo \"duration $1\"\necho warn >&2\nexit 0\n");
  auto done = app->call_wait(*plugin, "execute", {{"program", "ffmpeg"}, {"args", {"-i x.mp3"}}});
  ASSERT_TRUE(done.ok) << done.message();
  EXPECT_EQ(done.value,
            (Json{{"code", 0}, {"signal", nullptr}, {"stdout", "duration -i x.mp3\n"}, {"stderr", "warn\n"}}));
}

// The path /bin/sh is treated as just another name and has no entry, although the file may exist.
// The yt-dlp case passes the scope but no script was written for it, so its error comes from the
// start itself.
TEST_F(ShellPluginTest, ProgramsOutsideTheScopeOrMissingAreRefused) {
  struct Case {
    std::string command, program, message_start;
  } cases[] = {
      {"spawn", "sh", "program not allowed on the configured shell scope: sh"},
      {"execute", "/bin/sh", "program not allowed on the configured shell scope: /bin/sh"},
      {"execute", "yt-dlp", "failed to start " + (bin / "yt-dlp").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    // One argument set serves both commands: execute does not read onEvent.
    auto answer = app->call_wait(*plugin, c.command,
                                 {{"program", c.program}, {"args", Json::array()}, {"onEvent", "__CHANNEL__:3"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.message(), c.message_start) << c.program;
  }
}

TEST_F(ShellPluginTest, AProgramWithAnOptionListRunsOnlyWithThoseOptions) {
  // Here --no-playlist stands alone, while -o takes the argument after it as its value.
  options_for_yt_dlp = {{"--no-playlist"}, {"-o", true}};
  plugin = plugin_with(true);
  const fs::path ran = app->root() / "ran.txt";
  write_program(bin / "yt-dlp", "echo \"$*\" > '" + ran.string() + "'\n");
  struct Case {
    std::vector<std::string> args;
    std::string refused;
  };
  // Option names must match in full, so neither a shortened name nor one with its value attached
  // gets through. Each case names the first argument that breaks the rules, which the message must
  // quote: in the last one "-o x" passes and --ffmpeg-location is refused.
  const std::vector<Case> refused = {
      {{"--exec", "touch /tmp/x"}, "--exec"},
      {{"--no-playlist", "--exec=touch /tmp/x"}, "--exec=touch /tmp/x"},
      {{"--no-play"}, "--no-play"},   // an abbreviation
      {{"-ofile"}, "-ofile"},         // a glued value
      {{"https://v/1", "-o"}, "-o"},  // a value missing at the end
      {{"-o", "x", "--ffmpeg-location", "/bin/sh"}, "--ffmpeg-location"},
  };
  for (const Case& c : refused) {
    // Both commands must refuse alike, since a rule enforced in only one of them could be avoided
    // by calling the other.
    for (const char* command : {"execute", "spawn"}) {
      auto answer =
          app->call_wait(*plugin, command, {{"program", "yt-dlp"}, {"args", c.args}, {"onEvent", "__CHANNEL__:5"}});
      EXPECT_FALSE(answer.ok) << command;
      EXPECT_EQ(answer.message(), "argument not allowed for yt-dlp: " + c.refused) << command;
    }
  }
  // The script would have created this file, so its absence shows that no refused call started the
  // program.
  EXPECT_FALSE(fs::exists(ran));
  // Values that look like options, operands and everything after "--" are the program's own.
  auto done = app->call_wait(
      *plugin, "execute",
      {{"program", "yt-dlp"}, {"args", {"--no-playlist", "-o", "--exec", "ytsearch5:-x", "--", "--exec"}}});
  ASSERT_TRUE(done.ok) << done.message();
  EXPECT_EQ(read_text(ran), "--no-playlist -o --exec ytsearch5:-x -- --exec\n");
}

TEST_F(ShellPluginTest, ArgumentsNamingFilesAreJudgedByTheFileScopeBeforeTheProgramStarts) {
  // The value of -i must be a file the page may read, -f accepts only "null", -y takes no value,
  // and a bare argument is judged as an output file.
  ffmpeg.options = {{"-i", true, {}, ValueRule::read_file}, {"-f", true, {"null"}}, {"-y"}};
  ffmpeg.operands = Operands::output_file;
  plugin = plugin_with(true);
  const fs::path ran = app->root() / "ran.txt";
  write_program(bin / "ffmpeg", "echo \"$*\" > '" + ran.string() + "'\n");
  const fs::path song = app->paths().app_local_data / "audio" / "a.m4a";
  const std::string tool = (bin / "yt-dlp").string();
  struct Case {
    std::vector<std::string> args;
    std::string refused;
  };
  // In turn: an output over a program in bin, an input outside the folders the page may read, a
  // format not on the list, and an input with a "concat:" prefix in front of an otherwise allowed
  // path.
  const std::vector<Case> refused = {
      {{"-i", song.string(), "-y", tool}, tool},  // the write guard of bin/ holds
      {{"-i", (app->root() / "secret").string(), "-y", song.string() + ".opus"}, (app->root() / "secret").string()},
      {{"-f", "data", "-i", song.string(), "-y", song.string() + ".opus"}, "data"},
      {{"-i", "concat:" + song.string(), "-f", "null", "-"}, "concat:" + song.string()},
  };
  for (const Case& c : refused) {
    for (const char* command : {"execute", "spawn"}) {
      auto answer =
          app->call_wait(*plugin, command, {{"program", "ffmpeg"}, {"args", c.args}, {"onEvent", "__CHANNEL__:6"}});
      EXPECT_EQ(answer.message(), "argument not allowed for ffmpeg: " + c.refused) << command;
    }
  }
  EXPECT_FALSE(fs::exists(ran));
  // The same song is accepted as a plain path, and "-" passes as the output. The script only
  // echoes its arguments, so no audio is needed.
  auto done =
      app->call_wait(*plugin, "execute", {{"program", "ffmpeg"}, {"args", {"-i", song.string(), "-f", "null", "-"}}});
  ASSERT_TRUE(done.ok) << done.message();
  EXPECT_EQ(read_text(ran), "-i " + song.string() + " -f null -\n");
}

// Checks the final command line and folder together: the scope's leading arguments, then the
// page's, then a bar and the folder the script runs in. The page's "--" comes after the leading
// arguments and so cannot turn them into operands.
TEST_F(ShellPluginTest, HostArgumentsComeFirstAndTheProgramRunsInItsWorkingFolder) {
  options_for_yt_dlp = {{"--print", true}};
  const std::string audio = (app->paths().app_local_data / "audio").string();
  leading_args_for_yt_dlp = {"--ignore-config", "-P", audio};
  write_program(bin / "yt-dlp", "echo \"$*|$(pwd -P)\"\n");
  struct Case {
    fs::path working_folder, runs_in;
  };
  // The folder the scope names is made when it is missing; with none, the program's own.
  for (const Case& c : {Case{bin / "work", bin / "work"}, Case{{}, bin}}) {
    working_folder_for_yt_dlp = c.working_folder;
    auto done = app->call_wait(*plugin, "execute", {{"program", "yt-dlp"}, {"args", {"--print", "x", "--", "-u"}}});
    ASSERT_TRUE(done.ok) << done.message();
    // pwd -P prints the path with links resolved, so the expected folder is made canonical too;
    // otherwise a temporary folder reached through a link would fail the comparison.
    EXPECT_EQ(done.value["stdout"],
              "--ignore-config -P " + audio + " --print x -- -u|" + fs::canonical(c.runs_in).string() + "\n");
  }
}

// Each refused folder fails for its own reason: "/" lies outside, leads-out is a link whose target
// lies outside, and the path with two ".." climbs out. The work folder and the data folder itself
// are inside but writable by the page. The folder bin/inner is inside and not writable, so it is
// the one that runs.
TEST_F(ShellPluginTest, ThePageSetsNeitherTheEnvironmentNorAWorkingFolderItCouldWriteInto) {
  write_program(bin / "ffmpeg", "echo \"$HYM_PROBE_VARIABLE|$(pwd -P)\"\n");
  fs::create_directories(app->paths().app_local_data / "work");
  fs::create_directories(bin / "inner");
  fs::create_directories(app->root() / "outside");
  fs::create_directory_symlink(app->root() / "outside", app->paths().app_local_data / "leads-out");
  const std::string work = (app->paths().app_local_data / "work").string();
  struct Case {
    Json options;
    std::string refusal;
  };
  // Messages quote the folder as the page wrote it, not the resolved path, so the link and the
  // ".." appear unchanged in the expected text.
  const std::vector<Case> refused = {
      {{{"env", {{"LD_PRELOAD", "/tmp/evil.so"}}}}, "the environment of a program cannot be set"},
      {{{"env", {{"HYM_PROBE_VARIABLE", "x"}}}}, "the environment of a program cannot be set"},
      {{{"env", "LD_PRELOAD=/tmp/evil.so"}}, "the environment of a program cannot be set"},
      {{{"cwd", "/"}}, "working folder not allowed outside the application's data folders: /"},
      {{{"cwd", (app->paths().app_local_data / "leads-out").string()}},
       "working folder not allowed outside the application's data folders: " +
           (app->paths().app_local_data / "leads-out").string()},
      {{{"cwd", (app->paths().app_local_data / ".." / "..").string()}},
       "working folder not allowed outside the application's data folders: " +
           (app->paths().app_local_data / ".." / "..").string()},
      // The page could put a configuration file there for the program to read.
      {{{"cwd", work}}, "working folder not allowed where the page can write files: " + work},
      {{{"cwd", app->paths().app_local_data.string()}},
       "working folder not allowed where the page can write files: " + app->paths().app_local_data.string()},
  };
  for (const auto& c : refused) {
    for (const char* command : {"execute", "spawn"}) {
      auto answer = app->call_wait(*plugin, command,
                                   {{"program", "ffmpeg"}, {"options", c.options}, {"onEvent", "__CHANNEL__:4"}});
      EXPECT_FALSE(answer.ok) << command << " " << c.options.dump();
      EXPECT_EQ(answer.message(), c.refusal) << command;
    }
  }
  // A folder the page cannot write, and no change of environment at all, still run.
  const fs::path inner = fs::canonical(bin / "inner");
  // The call leaves out args, which counts as an empty list. Nothing before the bar in the output
  // means the probe variable was not set in the child.
  auto done = app->call_wait(*plugin, "execute",
                             {{"program", "ffmpeg"}, {"options", {{"cwd", inner.string()}, {"env", Json::object()}}}});
  ASSERT_TRUE(done.ok) << done.message();
  EXPECT_EQ(done.value["stdout"], "|" + inner.string() + "\n");
}

TEST_F(ShellPluginTest, OpenHandsOnlyWebMailAndPhoneAddressesToTheOpener) {
  for (std::string address : {"https://example.org/doar?x=1", "mailto:a@b.c", "tel:+5511999"}) {
    // Without this, the file of the previous address would end the wait below at once and the old
    // text would be compared.
    fs::remove(opened);
    ASSERT_TRUE(app->call_wait(*plugin, "open", {{"path", address}}).ok) << address;
    // The open command answers before the opener has done its work. The shell creates the file
    // before printf fills it, so once it exists a further 20 ms are left for the text to arrive.
    for (int i = 0; i < 2000 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(opened);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, address);
  }
  // The last two begin with an accepted prefix: one is refused for its line break, a control
  // character, the other because a slash stands where the host should be.
  for (std::string address :
       {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "https://x\n--y", "https:///x"}) {
    auto answer = app->call_wait(*plugin, "open", {{"path", address}});
    EXPECT_EQ(answer.message(), "address not allowed to be opened: " + address);
  }
  // With opening off, the command refuses even a good address and the page gets no link script.
  auto closed = plugin_with(false);
  EXPECT_FALSE(app->call_wait(*closed, "open", {{"path", "https://example.org"}}).ok);
  EXPECT_TRUE(closed->page_scripts().empty());
  ASSERT_EQ(plugin->page_scripts().size(), 1u);
  EXPECT_NE(plugin->page_scripts()[0].find("_blank"), std::string::npos);
}

}  // namespace
}  // namespace hym::platform

namespace hym::platform {
namespace {

// The plugin as the application registers it: the capability names the programs.
TEST(ShellPluginScope, FfmpegRunsTheFileBelowTheLocalDataFolderAndOtherNamesAreRefused) {
  // Only the config is passed, so lookup keeps its default and the test app's capability decides.
  // The script prints $0, the path it was started by, which shows the file the name ffmpeg led to.
  auto app = std::make_shared<testing::TestApp>();
  auto plugin = make_shell_plugin(Json{{"open", true}});
  fs::create_directories(app->paths().app_local_data / "bin");
  write_program(app->paths().app_local_data / "bin" / "ffmpeg", "echo \"$0 $*\"\n");
  auto done = app->call_wait(*plugin, "execute", {{"program", "ffmpeg"}, {"args", {"-i", "any thing", "-f", "null"}}});
  ASSERT_TRUE(done.ok) << done.message();
  EXPECT_EQ(done.value["stdout"],
            (app->paths().app_local_data / "bin" / "ffmpeg").string() + " -i any thing -f null\n");
  // The name is refused before the arguments or the channel are looked at, so leaving out args
  // makes no difference.
  EXPECT_EQ(app->call_wait(*plugin, "spawn", {{"program", "curl"}, {"onEvent", "__CHANNEL__:1"}}).message(),
            "program not allowed on the configured shell scope: curl");
}

}  // namespace
}  // namespace hym::platform
