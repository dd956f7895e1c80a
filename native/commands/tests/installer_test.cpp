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
#include "testing/test_env.h"

namespace hym::commands::test {
namespace {

namespace fs = std::filesystem;
using hym::testing::HttpFixtureServer;
using hym::testing::Response;
using ::testing::StartsWith;

// Drives install_tool from the download to the finished executable and its version marker in the
// bin folder. The fixture takes a tool's own ToolRelease, replaces its address and digest with
// those of a body on a local HTTP server, and so runs the installer on bytes chosen by the test.
// Tests then look at the executable, the marker, the partial file and the server's request count,
// which tells a fresh download from a kept installation. KeepTest runs that keep decision through
// a table, and the ToolConstants tests check the unmodified releases. The yt-dlp body is the
// executable itself, while the ffmpeg body is gzip.
enum class Tool { ffmpeg, yt_dlp };

// Fills up with zero bytes and never shortens: a 4-byte head padded to 1'000'000 gets 999'996
// zeros, and input already longer than size comes back unchanged.
std::string padded(std::string bytes, std::size_t size) {
  bytes.resize(std::max(bytes.size(), size), '\0');
  return bytes;
}

// A real executable: trailing padding does not stop it from running.
const std::string& yt_dlp_asset() {
  // At least one byte above the 1'000'000 minimum that KeepTest checks, so a second install call
  // can keep this file. The static is built once and shared by the tests.
  static const std::string bytes = padded(read_file(hym::testing::test_env("HYM_TINY_TOOL")), 1'000'001);
  return bytes;
}
const std::string& ffmpeg_executable() {
  // Needs an ffmpeg on the machine that runs the tests. The padding brings it to at least one byte
  // above that tool's minimum of 10'000'000.
  static const std::string bytes = padded(read_file("/usr/bin/ffmpeg"), 10'000'001);
  return bytes;
}
const std::string& ffmpeg_asset() {
  // Compressing more than ten million bytes takes time, so the result is made once per process.
  static const std::string bytes = gzip(ffmpeg_executable());
  return bytes;
}

// An executable of `size` bytes that begins with `head`.
std::string sized(std::size_t size, const std::string& head =
                                        "\x7f"
                                        "ELF") {
  return padded(head, size);
}

// env is built from scratch and therefore follows it. Each test has its own server, so request
// counts start at zero.
class Installer : public ::testing::Test {
 protected:
  Scratch scratch;
  CommandEnv env = scratch.env();
  HttpFixtureServer server;

  // The tool's own constants and messages, with the release served here.
  ToolRelease release_for(Tool tool, const std::string& body) {
    ToolRelease release = tool == Tool::ffmpeg ? ffmpeg_release() : yt_dlp_release();
    release.download_url = server.url("/release/" + release.asset);
    // Only the row of the requested asset is replaced, with the digest of the body as served. For
    // ffmpeg that is the compressed body, so a damaged gzip passes the digest check and fails at
    // unpacking.
    release.expected_sha256[release.asset] = openssl_sha256_hex(body);
    // Short enough for the stall tests to end quickly.
    release.stall_timeout = std::chrono::seconds(1);
    // The response holds its own copy of the body, so the caller's string may go away. A later
    // serve for the same path takes the place of this one, which several tests use.
    server.serve("/release/" + release.asset, Response::bytes(std::make_shared<const std::string>(body)));
    return release;
  }
  ToolRelease release_for(Tool tool) {
    return release_for(tool, tool == Tool::ffmpeg ? ffmpeg_asset() : yt_dlp_asset());
  }
  // What should be on disk afterwards, which for ffmpeg is the unpacked file and not the served
  // bytes.
  const std::string& installed_bytes(Tool tool) { return tool == Tool::ffmpeg ? ffmpeg_executable() : yt_dlp_asset(); }

  fs::path bin() const { return scratch.local() / "bin"; }
  fs::path executable(const ToolRelease& release) const { return bin() / release.executable_name; }
  fs::path marker(const ToolRelease& release) const { return bin() / (release.executable_name + ".version"); }
  // The new bytes are collected beside the final name, so putting them in place is a rename within
  // one folder.
  fs::path partial(const ToolRelease& release) const { return bin() / (release.executable_name + ".partial"); }
  // Counts requests to the release address only; the target of a redirect is counted by its own
  // server.
  std::size_t downloads(const ToolRelease& release) const { return server.request_count("/release/" + release.asset); }
};

TEST_F(Installer, InstallsARunnableYtDlpAndKeepsIt) {
  // The release address redirects to another host, as the code host does.
  HttpFixtureServer storage;
  storage.serve("/object", Response::bytes(std::make_shared<const std::string>(yt_dlp_asset())));
  ToolRelease release = release_for(Tool::yt_dlp);
  // This must come after release_for, which has just registered the body itself under the same
  // path.
  server.serve("/release/" + release.asset, Response::redirect(302, storage.url("/object")));

  std::string first = install_tool(env, release);
  EXPECT_EQ(first, (scratch.local() / "bin" / "yt-dlp").string());
  EXPECT_EQ(read_file(executable(release)), yt_dlp_asset());
  EXPECT_EQ(read_file(marker(release)), "2026.03.17");
  EXPECT_FALSE(fs::exists(partial(release)));
  // Running the file shows that it has its execute permission as well as the right bytes.
  EXPECT_EQ(run_and_capture(first), "hymnarion tiny tool\n");

  EXPECT_EQ(install_tool(env, release), first);
  // Still the one request of the first call: the second found a large enough file with a matching
  // marker and returned the same path.
  EXPECT_EQ(storage.request_count("/object"), 1u);
}

TEST_F(Installer, InstallsARunnableFfmpegFromItsGzipAndKeepsIt) {
  ToolRelease release = release_for(Tool::ffmpeg);
  std::string first = install_tool(env, release);
  EXPECT_EQ(first, (scratch.local() / "bin" / "ffmpeg").string());
  // The unpacked bytes are compared, although the digest was that of the gzip.
  EXPECT_EQ(read_file(executable(release)), ffmpeg_executable());
  EXPECT_EQ(read_file(marker(release)), "b6.0");
  EXPECT_FALSE(fs::exists(partial(release)));
  EXPECT_THAT(run_and_capture(first + " -version"), StartsWith("ffmpeg version"));

  EXPECT_EQ(install_tool(env, release), first);
  EXPECT_EQ(downloads(release), 1u);
}

// An installed executable of `size` bytes that begins with `head` (built in the test, so that
// the table stays small).
struct Exe {
  std::size_t size;
  // The literal is split because a hex escape takes in every hex digit that follows, and E is one:
  // "\x7fELF" would not begin with the byte 0x7f.
  std::string head =
      "\x7f"
      "ELF";
};

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores. A row with kept set needs both an executable and a marker, because the test
// compares with their contents.
struct KeepCase {
  const char* label;
  Tool tool;
  std::optional<Exe> executable;      // nullopt: no file
  std::optional<std::string> marker;  // nullopt: no file
  bool kept;
};

class KeepTest : public Installer, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepTest, KeepsOnlyAValidInstallation) {
  const KeepCase& c = GetParam();
  ToolRelease release = release_for(c.tool);
  fs::create_directories(bin());
  std::string bytes = c.executable ? sized(c.executable->size, c.executable->head) : "";
  if (c.executable) write_file(executable(release), bytes);
  if (c.marker) write_file(marker(release), *c.marker);

  EXPECT_EQ(install_tool(env, release), executable(release).string());
  // A kept installation causes no request at all, and a rejected one exactly one.
  EXPECT_EQ(downloads(release), c.kept ? 0u : 1u);
  EXPECT_EQ(read_file(executable(release)), c.kept ? bytes : installed_bytes(c.tool));
  // A kept marker is left as it was, surrounding white space included. After a new install it is
  // exactly the tag.
  EXPECT_EQ(read_file(marker(release)), c.kept ? *c.marker : release.tag);
}

const std::string kYtTag = "2026.03.17";
// The minimum size is inclusive: 1'000'000 bytes are kept for yt-dlp and 999'999 are not. White
// space around the marker is ignored, Unicode kinds such as U+3000 included, but the rest must
// equal the tag byte for byte, so "2026.3.17" fails. For yt-dlp a file that begins with "#!" is
// rejected whatever its size, while "#x" passes; ffmpeg has no such test.
INSTANTIATE_TEST_SUITE_P(
    Installer, KeepTest,
    ::testing::Values(KeepCase{"yt_dlp_exactly_the_minimum_size", Tool::yt_dlp, Exe{1'000'000}, kYtTag, true},
                      KeepCase{"yt_dlp_one_byte_short", Tool::yt_dlp, Exe{999'999}, kYtTag, false},
                      KeepCase{"marker_with_a_line_break", Tool::yt_dlp, Exe{1'000'000}, kYtTag + "\n", true},
                      KeepCase{"marker_in_spaces_and_tabs", Tool::yt_dlp, Exe{1'000'000}, " \t" + kYtTag + "\t \r\n",
                               true},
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
  ToolRelease release = release_for(Tool::yt_dlp);
  // The entry inside keeps the folder from being removed as an empty one, so it is still in the
  // way when the rename comes.
  fs::create_directories(executable(release) / "inside");
  write_file(marker(release), kYtTag);
  EXPECT_EQ(error_of([&] { install_tool(env, release); }), "falha ao mover " + partial(release).string() + " → " +
                                                               executable(release).string() +
                                                               ": Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(executable(release) / "inside"));
  EXPECT_EQ(read_file(partial(release)), yt_dlp_asset());
  // The marker held the right tag at the start. It has to be gone before the move, or a failed
  // install would leave a valid version beside something that is not the tool.
  EXPECT_FALSE(fs::exists(marker(release)));
}

TEST_F(Installer, AMissingReleaseNamesStatusAssetAndTag) {
  const std::vector<std::pair<Tool, std::string>> cases = {
      {Tool::ffmpeg, "download retornou HTTP 404 Not Found — asset ffmpeg-linux-x64.gz pode não existir na tag b6.0"},
      {Tool::yt_dlp, "download retornou HTTP 404 Not Found — release 2026.03.17 pode não existir"},
  };
  for (const auto& [tool, message] : cases) {
    SCOPED_TRACE(message);
    ToolRelease release = release_for(tool);
    server.serve("/release/" + release.asset, Response::text(404, "Not Found"));
    fs::create_directories(bin());
    // The marker is right but the file has only 10 bytes, far below either minimum, so the
    // installer clears both and downloads. Clearing comes first, which is why a failed download
    // leaves no tool behind.
    write_file(executable(release), "stale copy");
    write_file(marker(release), release.tag);
    EXPECT_EQ(error_of([&] { install_tool(env, release); }), message);
    EXPECT_FALSE(fs::exists(executable(release)));  // the stale copy was cleared
    EXPECT_FALSE(fs::exists(marker(release)));
    EXPECT_FALSE(fs::exists(partial(release)));
  }
}

TEST_F(Installer, ADigestMismatchWritesNothing) {
  ToolRelease release = release_for(Tool::yt_dlp);
  const std::string actual = openssl_sha256_hex(yt_dlp_asset());
  // A well-formed digest of other content, so the comparison itself has to fail and not a check of
  // its form.
  const std::string wrong = openssl_sha256_hex("another release");
  release.expected_sha256[release.asset] = wrong;
  EXPECT_EQ(error_of([&] { install_tool(env, release); }),
            "hash do yt-dlp não bate (esperado " + wrong + ", obtido " + actual + ") — release pode ter sido alterada");

  // Without a row for the asset nothing can match, so nothing is installed.
  release.expected_sha256.erase(release.asset);
  EXPECT_EQ(error_of([&] { install_tool(env, release); }),
            "hash do yt-dlp não bate (esperado , obtido " + actual + ") — release pode ter sido alterada");
  // The folder has been created but holds not even a partial file: the digest is compared before
  // anything is written.
  EXPECT_TRUE(fs::is_empty(bin()));
}

TEST_F(Installer, RefusesAGzipOutputThatReachesTheLimit) {
  // The limit is exclusive: output of 134'217'728 bytes (128 * 1024 * 1024) is refused and one
  // byte less is installed. The digest matches in both cases, so only the unpacked size decides.
  ToolRelease refused = release_for(Tool::ffmpeg, gzip_of_zeros(134'217'728));
  EXPECT_EQ(error_of([&] { install_tool(env, refused); }),
            "ffmpeg descompactado excedeu o limite de 134217728 bytes — release possivelmente maliciosa");
  EXPECT_TRUE(fs::is_empty(bin()));

  ToolRelease accepted = release_for(Tool::ffmpeg, gzip_of_zeros(134'217'727));
  EXPECT_EQ(install_tool(env, accepted), executable(accepted).string());
  EXPECT_EQ(fs::file_size(executable(accepted)), 134'217'727u);
}

TEST_F(Installer, ACorruptGzipWritesNothing) {
  const std::string valid = gzip(patterned_bytes(300'000));
  std::string flipped = valid;
  // Inverts 16 bytes in the middle of the stream, leaving the gzip header and trailer as they
  // were.
  for (std::size_t i = valid.size() / 2; i < valid.size() / 2 + 16; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  std::string bad_checksum = valid;
  // A gzip stream ends with a 4-byte CRC and a 4-byte length, so size - 8 is the first CRC byte.
  // One changed bit there lets all the data unpack and fails only at the final check.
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
    ToolRelease release = release_for(Tool::ffmpeg, body);
    // Only the start is compared, because the detail after it depends on the kind of damage.
    EXPECT_THAT(error_of([&] { install_tool(env, release); }), StartsWith("falha descomprimindo gz do ffmpeg: "));
    EXPECT_TRUE(fs::is_empty(bin()));
  }
  ToolRelease cut = release_for(Tool::ffmpeg, valid.substr(0, valid.size() / 2));
  EXPECT_EQ(error_of([&] { install_tool(env, cut); }), "falha descomprimindo gz do ffmpeg: unexpected end of file");
}

TEST_F(Installer, RewritesALeftoverTemporaryFile) {
  ToolRelease release = release_for(Tool::yt_dlp);
  fs::create_directories(bin());
  // Writing over a longer leftover without cutting it would leave old bytes behind the new ones,
  // and the comparison below would show them.
  write_file(partial(release), patterned_bytes(3'000'000));
  // The mode given when opening a file counts only if the file is created. With a leftover that
  // lacks the execute bit, the installer has to set it in some other way.
  fs::permissions(partial(release), fs::perms::owner_read | fs::perms::owner_write);

  install_tool(env, release);
  EXPECT_EQ(read_file(executable(release)), yt_dlp_asset());
  EXPECT_EQ(fs::status(executable(release)).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(partial(release)));
}

TEST_F(Installer, TransferFailuresGiveTheToolsMessages) {
  ToolRelease release = release_for(Tool::yt_dlp);
  auto body = std::make_shared<const std::string>(yt_dlp_asset());

  Response cut = Response::bytes(body);
  // The connection ends after 300'000 of at least 1'000'001 bytes. This is reported as a failure
  // to read the body, unlike the cases below.
  cut.cut_after = 300'000;
  server.serve("/release/" + release.asset, cut);
  EXPECT_THAT(error_of([&] { install_tool(env, release); }), StartsWith("falha lendo bytes do yt-dlp: "));

  // A release that stops arriving ends after the stall time-out, with the network message.
  Response stalled = Response::bytes(body);
  stalled.stall_after = 300'000;
  server.serve("/release/" + release.asset, stalled);
  EXPECT_THAT(error_of([&] { install_tool(env, release); }), StartsWith("falha de rede ao baixar yt-dlp: "));

  Response silent = Response::bytes(body);
  // No response head comes for 60 seconds, so the one-second stall time-out has to cover the wait
  // for the head as well as pauses in the body.
  silent.head_delay = std::chrono::seconds(60);
  server.serve("/release/" + release.asset, silent);
  EXPECT_THAT(error_of([&] { install_tool(env, release); }), StartsWith("falha de rede ao baixar yt-dlp: "));

  std::string unreachable;
  {
    // The server is destroyed at the end of the block, which leaves an address where nothing
    // listens any more.
    HttpFixtureServer closed;
    unreachable = closed.url("/gone");
  }
  release.download_url = unreachable;
  EXPECT_THAT(error_of([&] { install_tool(env, release); }), StartsWith("falha de rede ao baixar yt-dlp: "));
  // After all four failures not even the 300'000 bytes that did arrive are on disk.
  EXPECT_TRUE(fs::is_empty(bin()));
}

TEST_F(Installer, FileSystemFailuresNameTheirStep) {
  ToolRelease release = release_for(Tool::yt_dlp);

  CommandEnv on_a_file = env;
  // The data folder is a plain file here, so creating bin below it fails before any download could
  // be stored.
  on_a_file.app_local_data = scratch.local() / "plain";
  write_file(on_a_file.app_local_data, "");
  EXPECT_EQ(
      error_of([&] { install_tool(on_a_file, release); }),
      "falha ao criar diretório " + (on_a_file.app_local_data / "bin").string() + ": Not a directory (os error 20)");

  // A folder under the partial file's name makes opening it for writing fail. It is empty, so
  // fs::remove can clear it for the next step.
  fs::create_directories(partial(release));
  EXPECT_EQ(error_of([&] { install_tool(env, release); }),
            "falha ao escrever " + partial(release).string() + ": Is a directory (os error 21)");
  fs::remove(partial(release));

  // The new executable stays without its marker, so the next call installs again.
  fs::create_directories(marker(release));
  // The marker is written last, after the move, so it never names a version whose executable is
  // not yet in place.
  EXPECT_EQ(error_of([&] { install_tool(env, release); }),
            "falha escrevendo version marker: Is a directory (os error 21)");
  EXPECT_EQ(read_file(executable(release)), yt_dlp_asset());
}

TEST_F(Installer, NamesTheResolverFailure) {
  // Only the error text is set. The ensure functions take no release from the test, and the
  // message expected is that of the folder lookup, not of a download.
  CommandEnv unresolved;
  unresolved.app_local_data_error = "HOME is not set";
  EXPECT_EQ(error_of([&] { ensure_ffmpeg(unresolved); }), "falha ao resolver appLocalDataDir: HOME is not set");
  EXPECT_EQ(error_of([&] { ensure_yt_dlp(unresolved); }), "falha ao resolver appLocalDataDir: HOME is not set");
}

TEST_F(Installer, OverlappingCallsShareOneInstall) {
  ToolRelease release = release_for(Tool::yt_dlp);
  std::promise<void> release_gate;
  std::shared_future<void> gate = release_gate.get_future().share();
  // Nothing is served under /held, so the request lands here and waits for the gate. A
  // shared_future lets several requests wait at once, so a second download would show up as a
  // count of 2 and not as a hang.
  server.set_fallback([&](const hym::testing::RecordedRequest&) -> std::optional<Response> {
    gate.wait();
    return Response::bytes(std::make_shared<const std::string>(yt_dlp_asset()));
  });
  release.download_url = server.url("/held");

  auto first = std::async(std::launch::async, [&] { return install_tool(env, release); });
  while (server.request_count("/held") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Starts only once the server has seen the first request, so the first install is still in the
  // middle of its download.
  auto second = std::async(std::launch::async, [&] { return install_tool(env, release); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // give the second call time to arrive
  release_gate.set_value();

  EXPECT_EQ(first.get(), executable(release).string());
  EXPECT_EQ(second.get(), executable(release).string());
  // Should the second call arrive only after the gate opens, it finds a finished installation and
  // keeps it, so the count is 1 either way.
  EXPECT_EQ(server.request_count("/held"), 1u);
}

TEST(ToolConstants, EachRequestedAssetHasAWellFormedDigest) {
  for (const ToolRelease& release : {ffmpeg_release(), yt_dlp_release()}) {
    SCOPED_TRACE(release.asset);
    // Without its row an asset could never be installed, since the digest would be compared with
    // an empty one.
    ASSERT_EQ(release.expected_sha256.count(release.asset), 1u);
    // Goes through the rows of the other platforms too, which no install in these tests uses.
    for (const auto& [asset, digest] : release.expected_sha256)
      EXPECT_THAT(digest, ::testing::MatchesRegex("[0-9a-f]{64}")) << asset;
    // Ties the address to the tag and the asset, so a new tag with an old address fails here.
    EXPECT_THAT(release.download_url, ::testing::EndsWith("/releases/download/" + release.tag + "/" + release.asset));
  }
}

// The published digests, written out independently of the installers: a digit changed or a
// row lost in either table fails here.
TEST(ToolConstants, DigestsAreThePublishedOnes) {
  const std::map<std::string, std::string> ffmpeg = {
      {"ffmpeg-win32-x64.gz", "450d66226c79405c724e821f291cab0911e934bfa9fa2231adcab587f3e07b50"},
      {"ffmpeg-darwin-arm64.gz", "6be74d6f449889c2e87a75873894f8520cad56c08ac76f2a628d85b0519daaca"},
      {"ffmpeg-darwin-x64.gz", "a12354fce7eb62361473bbe10d53a1893695babd35869ec8e92e5dfea8d0440b"},
      {"ffmpeg-linux-x64.gz", "17c1ae10b52ac499180679fe6ba77e17642390c4eedb0f1e3b0ac045da55128f"},
      {"ffmpeg-linux-arm64.gz", "2b708b2d15041d2a192c1db24c7a8a1d24f645a8242dce1c744ff2392b86ada1"},
  };
  const std::map<std::string, std::string> yt_dlp = {
      {"yt-dlp.exe", "3db811b366b2da47337d2fcfdfe5bbd9a258dad3f350c54974f005df115a1545"},
      {"yt-dlp_macos", "e80c47b3ce712acee51d5e3d4eace2d181b44d38f1942c3a32e3c7ff53cd9ed5"},
      {"yt-dlp_linux", "c2b0189f581fe4a2ddd41954f1bcb7d327db04b07ed0dea97e4f1b3e09b5dd8e"},
  };
  // Whole maps are compared, so an additional row fails as well as a lost one.
  EXPECT_EQ(ffmpeg_release().expected_sha256, ffmpeg);
  EXPECT_EQ(ffmpeg_release().asset, "ffmpeg-linux-x64.gz");
  EXPECT_EQ(ffmpeg_release().tag, "b6.0");
  EXPECT_EQ(yt_dlp_release().expected_sha256, yt_dlp);
  EXPECT_EQ(yt_dlp_release().asset, "yt-dlp_linux");
  EXPECT_EQ(yt_dlp_release().tag, "2026.03.17");
}

}  // namespace
}  // namespace hym::commands::test
