// The install sequence of both tools against the loopback fixture server, with stand-in
// releases built at run time and their digests computed here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "commands/installer.h"
#include "commands/sha256.h"
#include "support/test_support.h"
#include "testing/http_fixture.h"

namespace hym::commands::test {
namespace {

namespace fs = std::filesystem;
using hym::testing::HttpFixtureServer;
using hym::testing::Response;
using ::testing::StartsWith;

enum class Tool { ffmpeg, yt_dlp };

std::string padded(std::string bytes, std::size_t size) {
  bytes.resize(std::max(bytes.size(), size), '\0');
  return bytes;
}

// A real executable: trailing padding does not stop it from running.
const std::string& yt_dlp_release() {
  static const std::string bytes = padded(read_file(HYM_TINY_TOOL), 1'000'001);
  return bytes;
}
const std::string& ffmpeg_executable() {
  static const std::string bytes = padded(read_file("/usr/bin/ffmpeg"), 10'000'001);
  return bytes;
}
const std::string& ffmpeg_release() {
  static const std::string bytes = gzip(ffmpeg_executable());
  return bytes;
}

// An executable of `size` bytes that begins with `head`.
std::string sized(std::size_t size, const std::string& head = "\x7f" "ELF") { return padded(head, size); }

class Installer : public ::testing::Test {
 protected:
  Scratch scratch;
  CommandEnv env = scratch.env();
  HttpFixtureServer server;

  // The tool's own constants and messages, with the release served here.
  ToolSpec spec_for(Tool tool, const std::string& body) {
    ToolSpec spec = tool == Tool::ffmpeg ? ffmpeg_tool_spec() : yt_dlp_tool_spec();
    spec.download_url = server.url("/release/" + spec.asset);
    spec.expected_sha256[spec.asset] = openssl_sha256_hex(body);
    spec.stall_timeout = std::chrono::seconds(1);
    server.serve("/release/" + spec.asset, Response::bytes(std::make_shared<const std::string>(body)));
    return spec;
  }
  ToolSpec spec_for(Tool tool) { return spec_for(tool, tool == Tool::ffmpeg ? ffmpeg_release() : yt_dlp_release()); }
  const std::string& installed_bytes(Tool tool) { return tool == Tool::ffmpeg ? ffmpeg_executable() : yt_dlp_release(); }

  fs::path bin() const { return scratch.local() / "bin"; }
  fs::path executable(const ToolSpec& spec) const { return bin() / spec.executable_name; }
  fs::path marker(const ToolSpec& spec) const { return bin() / (spec.executable_name + ".version"); }
  fs::path partial(const ToolSpec& spec) const { return bin() / (spec.executable_name + ".partial"); }
  std::size_t downloads(const ToolSpec& spec) const { return server.request_count("/release/" + spec.asset); }
};

TEST_F(Installer, InstallsARunnableYtDlpAndKeepsIt) {
  // The release address redirects to another host, as the code host does.
  HttpFixtureServer storage;
  storage.serve("/object", Response::bytes(std::make_shared<const std::string>(yt_dlp_release())));
  ToolSpec spec = spec_for(Tool::yt_dlp);
  server.serve("/release/" + spec.asset, Response::redirect(302, storage.url("/object")));

  std::string first = install_tool(env, spec);
  EXPECT_EQ(first, (scratch.local() / "bin" / "yt-dlp").string());
  EXPECT_EQ(read_file(executable(spec)), yt_dlp_release());
  EXPECT_EQ(read_file(marker(spec)), "2026.03.17");
  EXPECT_FALSE(fs::exists(partial(spec)));
  EXPECT_EQ(run_and_capture(first), "hymnarion tiny tool\n");

  EXPECT_EQ(install_tool(env, spec), first);
  EXPECT_EQ(storage.request_count("/object"), 1u);
}

TEST_F(Installer, InstallsARunnableFfmpegFromItsGzipAndKeepsIt) {
  ToolSpec spec = spec_for(Tool::ffmpeg);
  std::string first = install_tool(env, spec);
  EXPECT_EQ(first, (scratch.local() / "bin" / "ffmpeg").string());
  EXPECT_EQ(read_file(executable(spec)), ffmpeg_executable());
  EXPECT_EQ(read_file(marker(spec)), "b6.0");
  EXPECT_FALSE(fs::exists(partial(spec)));
  EXPECT_THAT(run_and_capture(first + " -version"), StartsWith("ffmpeg version"));

  EXPECT_EQ(install_tool(env, spec), first);
  EXPECT_EQ(downloads(spec), 1u);
}

// An installed executable of `size` bytes that begins with `head` (built in the test, so that
// the table stays small).
struct Exe {
  std::size_t size;
  std::string head = "\x7f" "ELF";
};

struct KeepCase {
  const char* label;
  Tool tool;
  std::optional<Exe> executable;          // nullopt: no file
  std::optional<std::string> marker;      // nullopt: no file
  bool kept;
};

class KeepTest : public Installer, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepTest, KeepsOnlyAValidInstallation) {
  const KeepCase& c = GetParam();
  ToolSpec spec = spec_for(c.tool);
  fs::create_directories(bin());
  std::string bytes = c.executable ? sized(c.executable->size, c.executable->head) : "";
  if (c.executable) write_file(executable(spec), bytes);
  if (c.marker) write_file(marker(spec), *c.marker);

  EXPECT_EQ(install_tool(env, spec), executable(spec).string());
  EXPECT_EQ(downloads(spec), c.kept ? 0u : 1u);
  EXPECT_EQ(read_file(executable(spec)), c.kept ? bytes : installed_bytes(c.tool));
  EXPECT_EQ(read_file(marker(spec)), c.kept ? *c.marker : spec.release_tag);
}

const std::string kYtTag = "2026.03.17";
INSTANTIATE_TEST_SUITE_P(
    Installer, KeepTest,
    ::testing::Values(
        KeepCase{"yt_dlp_exactly_the_minimum_size", Tool::yt_dlp, Exe{1'000'000}, kYtTag, true},
        KeepCase{"yt_dlp_one_byte_short", Tool::yt_dlp, Exe{999'999}, kYtTag, false},
        KeepCase{"marker_with_a_line_break", Tool::yt_dlp, Exe{1'000'000}, kYtTag + "\n", true},
        KeepCase{"marker_in_spaces_and_tabs", Tool::yt_dlp, Exe{1'000'000}, " \t" + kYtTag + "\t \r\n", true},
        KeepCase{"marker_in_other_unicode_space", Tool::yt_dlp, Exe{1'000'000},
                 "\u3000" + kYtTag + "\u00a0\u2029", true},
        KeepCase{"marker_missing_its_last_digit", Tool::yt_dlp, Exe{1'000'000}, "2026.03.1", false},
        KeepCase{"marker_without_a_leading_zero", Tool::yt_dlp, Exe{1'000'000}, "2026.3.17", false},
        KeepCase{"marker_with_white_space_inside", Tool::yt_dlp, Exe{1'000'000}, "2026. 03.17", false},
        KeepCase{"empty_marker", Tool::yt_dlp, Exe{1'000'000}, "", false},
        KeepCase{"no_marker", Tool::yt_dlp, Exe{1'000'000}, std::nullopt, false},
        KeepCase{"marker_not_utf8", Tool::yt_dlp, Exe{1'000'000}, kYtTag + "\xff", false},
        KeepCase{"script_head", Tool::yt_dlp, Exe{2'000'000, "#!/bin/sh\n"}, kYtTag, false},
        KeepCase{"hash_then_another_byte", Tool::yt_dlp, Exe{2'000'000, "#x"}, kYtTag, true},
        KeepCase{"marker_without_executable", Tool::yt_dlp, std::nullopt, "stale", false},
        KeepCase{"ffmpeg_exactly_the_minimum_size", Tool::ffmpeg, Exe{10'000'000}, "b6.0", true},
        KeepCase{"ffmpeg_one_byte_short", Tool::ffmpeg, Exe{9'999'999}, "b6.0", false},
        KeepCase{"ffmpeg_marker_with_a_capital", Tool::ffmpeg, Exe{10'000'000}, "B6.0", false},
        KeepCase{"ffmpeg_marker_with_a_further_digit", Tool::ffmpeg, Exe{10'000'000}, "b6.01", false},
        KeepCase{"ffmpeg_has_no_head_test", Tool::ffmpeg, Exe{10'000'000, "#!"}, "b6.0\n", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Installer, AFolderInTheWayFailsAtTheMove) {
  ToolSpec spec = spec_for(Tool::yt_dlp);
  fs::create_directories(executable(spec) / "inside");
  write_file(marker(spec), kYtTag);
  EXPECT_EQ(error_of([&] { install_tool(env, spec); }),
            "falha ao mover " + partial(spec).string() + " → " + executable(spec).string() +
                ": Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(executable(spec) / "inside"));
  EXPECT_EQ(read_file(partial(spec)), yt_dlp_release());
  EXPECT_FALSE(fs::exists(marker(spec)));
}

TEST_F(Installer, AMissingReleaseNamesStatusAssetAndTag) {
  const std::vector<std::pair<Tool, std::string>> cases = {
      {Tool::ffmpeg, "download retornou HTTP 404 Not Found — asset ffmpeg-linux-x64.gz pode não existir na tag b6.0"},
      {Tool::yt_dlp, "download retornou HTTP 404 Not Found — release 2026.03.17 pode não existir"},
  };
  for (const auto& [tool, message] : cases) {
    SCOPED_TRACE(message);
    ToolSpec spec = spec_for(tool);
    server.serve("/release/" + spec.asset, Response::text(404, "Not Found"));
    fs::create_directories(bin());
    write_file(executable(spec), "stale copy");
    write_file(marker(spec), spec.release_tag);
    EXPECT_EQ(error_of([&] { install_tool(env, spec); }), message);
    EXPECT_FALSE(fs::exists(executable(spec)));  // the stale copy was cleared
    EXPECT_FALSE(fs::exists(marker(spec)));
    EXPECT_FALSE(fs::exists(partial(spec)));
  }
}

TEST_F(Installer, ADigestMismatchWritesNothing) {
  ToolSpec spec = spec_for(Tool::yt_dlp);
  const std::string actual = openssl_sha256_hex(yt_dlp_release());
  const std::string wrong = openssl_sha256_hex("another release");
  spec.expected_sha256[spec.asset] = wrong;
  EXPECT_EQ(error_of([&] { install_tool(env, spec); }),
            "hash do yt-dlp não bate (esperado " + wrong + ", obtido " + actual + ") — release pode ter sido alterada");

  // Without a row for the asset nothing can match, so nothing is installed.
  spec.expected_sha256.erase(spec.asset);
  EXPECT_EQ(error_of([&] { install_tool(env, spec); }),
            "hash do yt-dlp não bate (esperado , obtido " + actual + ") — release pode ter sido alterada");
  EXPECT_TRUE(fs::is_empty(bin()));
}

TEST_F(Installer, RefusesAGzipOutputThatReachesTheLimit) {
  ToolSpec refused = spec_for(Tool::ffmpeg, gzip_of_zeros(134'217'728));
  EXPECT_EQ(error_of([&] { install_tool(env, refused); }),
            "ffmpeg descompactado excedeu o limite de 134217728 bytes — release possivelmente maliciosa");
  EXPECT_TRUE(fs::is_empty(bin()));

  ToolSpec accepted = spec_for(Tool::ffmpeg, gzip_of_zeros(134'217'727));
  EXPECT_EQ(install_tool(env, accepted), executable(accepted).string());
  EXPECT_EQ(fs::file_size(executable(accepted)), 134'217'727u);
}

TEST_F(Installer, ACorruptGzipWritesNothing) {
  const std::string valid = gzip(patterned_bytes(300'000));
  std::string flipped = valid;
  for (std::size_t i = valid.size() / 2; i < valid.size() / 2 + 16; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  std::string bad_checksum = valid;
  bad_checksum[valid.size() - 8] ^= 0x01;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not gzip at all", "#!/bin/sh\necho not gzip\n"},
      {"cut in the middle", valid.substr(0, valid.size() / 2)},
      {"damaged data", flipped},
      {"wrong checksum", bad_checksum},
      {"empty body", ""},
  };
  for (const auto& [label, body] : cases) {
    SCOPED_TRACE(label);
    ToolSpec spec = spec_for(Tool::ffmpeg, body);
    EXPECT_THAT(error_of([&] { install_tool(env, spec); }), StartsWith("falha descomprimindo gz do ffmpeg: "));
    EXPECT_TRUE(fs::is_empty(bin()));
  }
  ToolSpec cut = spec_for(Tool::ffmpeg, valid.substr(0, valid.size() / 2));
  EXPECT_EQ(error_of([&] { install_tool(env, cut); }), "falha descomprimindo gz do ffmpeg: unexpected end of file");
}

TEST_F(Installer, RewritesALeftoverTemporaryFile) {
  ToolSpec spec = spec_for(Tool::yt_dlp);
  fs::create_directories(bin());
  write_file(partial(spec), patterned_bytes(3'000'000));
  fs::permissions(partial(spec), fs::perms::owner_read | fs::perms::owner_write);

  install_tool(env, spec);
  EXPECT_EQ(read_file(executable(spec)), yt_dlp_release());
  EXPECT_EQ(fs::status(executable(spec)).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(partial(spec)));
}

TEST_F(Installer, TransferFailuresGiveTheToolsMessages) {
  ToolSpec spec = spec_for(Tool::yt_dlp);
  auto body = std::make_shared<const std::string>(yt_dlp_release());

  Response cut = Response::bytes(body);
  cut.cut_after = 300'000;
  server.serve("/release/" + spec.asset, cut);
  EXPECT_THAT(error_of([&] { install_tool(env, spec); }), StartsWith("falha lendo bytes do yt-dlp: "));

  // A release that stops arriving ends after the stall time-out, with the network message.
  Response stalled = Response::bytes(body);
  stalled.stall_after = 300'000;
  server.serve("/release/" + spec.asset, stalled);
  EXPECT_THAT(error_of([&] { install_tool(env, spec); }), StartsWith("falha de rede ao baixar yt-dlp: "));

  Response silent = Response::bytes(body);
  silent.head_delay = std::chrono::seconds(60);
  server.serve("/release/" + spec.asset, silent);
  EXPECT_THAT(error_of([&] { install_tool(env, spec); }), StartsWith("falha de rede ao baixar yt-dlp: "));

  std::string unreachable;
  {
    HttpFixtureServer closed;
    unreachable = closed.url("/gone");
  }
  spec.download_url = unreachable;
  EXPECT_THAT(error_of([&] { install_tool(env, spec); }), StartsWith("falha de rede ao baixar yt-dlp: "));
  EXPECT_TRUE(fs::is_empty(bin()));
}

TEST_F(Installer, FileSystemFailuresNameTheirStep) {
  ToolSpec spec = spec_for(Tool::yt_dlp);

  CommandEnv on_a_file = env;
  on_a_file.app_local_data = scratch.local() / "plain";
  write_file(on_a_file.app_local_data, "");
  EXPECT_EQ(error_of([&] { install_tool(on_a_file, spec); }),
            "falha ao criar diretório " + (on_a_file.app_local_data / "bin").string() + ": Not a directory (os error 20)");

  fs::create_directories(partial(spec));
  EXPECT_EQ(error_of([&] { install_tool(env, spec); }),
            "falha ao escrever " + partial(spec).string() + ": Is a directory (os error 21)");
  fs::remove(partial(spec));

  // The new executable stays without its marker, so the next call installs again.
  fs::create_directories(marker(spec));
  EXPECT_EQ(error_of([&] { install_tool(env, spec); }), "falha escrevendo version marker: Is a directory (os error 21)");
  EXPECT_EQ(read_file(executable(spec)), yt_dlp_release());
}

TEST_F(Installer, NamesTheResolverFailure) {
  CommandEnv unresolved;
  unresolved.app_local_data_error = "HOME is not set";
  EXPECT_EQ(error_of([&] { ensure_ffmpeg(unresolved); }), "falha ao resolver appLocalDataDir: HOME is not set");
  EXPECT_EQ(error_of([&] { ensure_yt_dlp(unresolved); }), "falha ao resolver appLocalDataDir: HOME is not set");
}

TEST_F(Installer, OverlappingCallsShareOneInstall) {
  ToolSpec spec = spec_for(Tool::yt_dlp);
  std::promise<void> release_gate;
  std::shared_future<void> gate = release_gate.get_future().share();
  server.set_fallback([&](const hym::testing::RecordedRequest&) -> std::optional<Response> {
    gate.wait();
    return Response::bytes(std::make_shared<const std::string>(yt_dlp_release()));
  });
  spec.download_url = server.url("/held");

  auto first = std::async(std::launch::async, [&] { return install_tool(env, spec); });
  while (server.request_count("/held") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto second = std::async(std::launch::async, [&] { return install_tool(env, spec); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // give the second call time to arrive
  release_gate.set_value();

  EXPECT_EQ(first.get(), executable(spec).string());
  EXPECT_EQ(second.get(), executable(spec).string());
  EXPECT_EQ(server.request_count("/held"), 1u);
}

TEST(ToolConstants, EachRequestedAssetHasAWellFormedDigest) {
  for (const ToolSpec& spec : {ffmpeg_tool_spec(), yt_dlp_tool_spec()}) {
    SCOPED_TRACE(spec.asset);
    ASSERT_EQ(spec.expected_sha256.count(spec.asset), 1u);
    for (const auto& [asset, digest] : spec.expected_sha256)
      EXPECT_THAT(digest, ::testing::MatchesRegex("[0-9a-f]{64}")) << asset;
    EXPECT_THAT(spec.download_url, ::testing::EndsWith("/releases/download/" + spec.release_tag + "/" + spec.asset));
  }
}

}  // namespace
}  // namespace hym::commands::test
