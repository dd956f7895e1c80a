/*
 * Tests version ordering and signature checks directly, and the updater's commands end to end
 * against a local https server. The fixture sets up an old program file and a new one to download,
 * publish() writes the feed that points at it, and updater() builds a plugin that installs over
 * the old file. Tests then call the commands by name and compare messages and the target's bytes.
 * The test CA reaches the downloads through CURL_CA_BUNDLE, an environment variable of the whole
 * process, so these tests cannot run side by side in one process.
 */
#include "platform/plugins/updater/updater_plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/plugins/testing/plugin_test_host.h"
#include "platform/plugins/updater/minisign.h"
#include "platform/plugins/updater/version_order.h"
#include "support/minisign_signer.h"
#include "support/test_tls_server.h"

namespace hym::platform {
namespace {

using testing::MinisignSigner;
using testing::TestApp;
using testing::TestTlsServer;
namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(VersionOrder, FollowsSemanticVersioning) {
  // Pre-release numbers compare as numbers (beta.2 before beta.10), a numeric identifier ranks
  // below an alphabetic one (1 before alpha), a pre-release comes before its release, and build
  // metadata does not count.
  struct Case {
    std::string a, b;
    int order;
  } cases[] = {
      {"0.20.3", "0.20.2", 1},       {"0.20.2", "0.20.2", 0},         {"0.19.9", "0.20.2", -1},
      {"1.0.0", "0.99.99", 1},       {"0.21.0-beta.1", "0.21.0", -1}, {"0.21.0-beta.2", "0.21.0-beta.10", -1},
      {"1.0.0-alpha", "1.0.0-1", 1}, {"0.20.2+build.7", "0.20.2", 0},
  };
  for (const Case& c : cases) {
    int got = compare_versions(SemVer::parse(c.a), SemVer::parse(c.b));
    // Reduces the result to -1, 0 or 1, so only its sign is tested: 5 would give 1 - 0 = 1, and -3
    // would give 0 - 1 = -1.
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(parse_feed_version("v0.21.0").to_string(), "0.21.0");
  EXPECT_THROW(parse_feed_version("latest"), std::runtime_error);
}

TEST(Minisign, AcceptsOnlyTheKeysOwnSignatureOfTheSameBytes) {
  MinisignSigner signer, other;
  MinisignPublicKey key = MinisignPublicKey::parse(signer.public_key());
  const std::string data("new program \x00\x01 bytes", 20);  // the NUL and what follows it too
  EXPECT_NO_THROW(minisign_verify(key, signer.sign(data), data));
  // The signature file itself (not Base64 of it) is accepted too.
  EXPECT_NO_THROW(minisign_verify(key, *base64_decode(signer.sign(data)), data));

  // Gives the rejection text, or "accepted" when nothing is thrown, so that a wrongly accepted
  // signature fails the comparison too.
  auto reason = [&](const std::string& signature, const std::string& bytes) {
    try {
      minisign_verify(key, signature, bytes);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(reason(signer.sign(data), data + "x"), "the signature does not match the file");
  EXPECT_EQ(reason(other.sign(data), data), "the signature was made with another key");
  std::string file = *base64_decode(signer.sign(data));
  std::string changed_comment = file;
  // Ten characters give way to eleven, so the timestamp gains a leading 9. The layout and the
  // signature of the data stay valid, and only the second signature, which covers the comment, can
  // fail.
  changed_comment.replace(changed_comment.find("timestamp:"), 10, "timestamp:9");
  EXPECT_EQ(reason(changed_comment, data), "the signature's trusted comment does not verify");
  EXPECT_EQ(reason("not a signature", data), "the signature is not Base64");
  EXPECT_THROW(MinisignPublicKey::parse(base64_encode("just text")), std::invalid_argument);
}

class UpdaterTest : public ::testing::Test {
 protected:
  // Declaration order matters: server and target use app->root(), so app comes first and, being
  // destroyed last, outlives the server.
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  TestTlsServer server{app->root() / "tls"};
  MinisignSigner signer;
  fs::path target = app->root() / "hymnarion";
  // The literal is split because the E would be read as another hex digit of \x7f. 17 + 100,000
  // bytes give 100,017, more than the 50,000 allowed in the bound test.
  const std::string new_program = std::string(
                                      "\x7f"
                                      "ELF new version ",
                                      17) +
                                  std::string(100000, '\x5a');

  void SetUp() override {
    if (!server.ready()) GTEST_SKIP() << "the openssl command line cannot serve https here";
    ::setenv("CURL_CA_BUNDLE", server.ca_file().c_str(), 1);
    std::ofstream(target) << "old program";
    server.put("hymnarion.AppImage", new_program);
  }
  void TearDown() override { ::unsetenv("CURL_CA_BUNDLE"); }

  // An empty url means the program served by the fixture. The padding is trailing blanks, which
  // JSON permits, so a padded feed can be refused for its size alone.
  void publish(const std::string& version, const std::string& signature, std::string url = "",
               std::size_t padding = 0) {
    Json feed = {{"version", version},
                 {"notes", "Correções"},
                 {"pub_date", "2026-12-01T10:00:00Z"},
                 {"platforms",
                  {{"linux-x86_64",
                    {{"url", url.empty() ? server.url("hymnarion.AppImage") : url}, {"signature", signature}}}}}};
    server.put("latest.json", feed.dump() + std::string(padding, ' '));
  }

  // Keeps the size bounds the caller set and fills in the rest. Without install_target the plugin
  // would fall back to program_file() instead of the fixture's file.
  std::shared_ptr<Plugin> updater(std::vector<std::string> endpoints, std::string pubkey, UpdaterOptions options = {}) {
    options.endpoints = std::move(endpoints);
    options.pubkey = std::move(pubkey);
    options.install_target = target;
    return make_updater_plugin(options);
  }

  // Files of the target's folder besides the target itself (a download left behind).
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
      const std::string name = entry.path().filename().string();
      // Matches the names made by download_file_for, such as .hymnarion.update-1; the target
      // itself has no leading dot.
      if (name.rfind(".hymnarion", 0) == 0) names.push_back(name);
    }
    return names;
  }
};

// Follows one offer through its steps with the same rid: check returns it, download stores the
// verified file under it, and install moves that file over the target.
TEST_F(UpdaterTest, ANewerSignedReleaseIsOfferedDownloadedAndInstalled) {
  publish("0.21.0", signer.sign(new_program));
  auto plugin = updater({server.url("latest.json")}, signer.public_key());
  auto offered = app->call_wait(*plugin, "check", Json::object());
  ASSERT_TRUE(offered.ok) << offered.message();
  EXPECT_EQ(offered.value["version"], "0.21.0");
  EXPECT_EQ(offered.value["currentVersion"], app->context().config.version);
  EXPECT_EQ(offered.value["body"], "Correções");

  Json rid = offered.value["rid"];
  auto downloaded = app->call_wait(*plugin, "download", {{"rid", rid}, {"onEvent", "__CHANNEL__:4"}});
  ASSERT_TRUE(downloaded.ok) << downloaded.message();
  auto events = app->recording_channel(4)->messages();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.back()["event"], "Finished");
  EXPECT_EQ(read_file(target), "old program") << "downloading installs nothing";

  ASSERT_TRUE(app->call_wait(*plugin, "install", {{"rid", rid}}).ok);
  EXPECT_TRUE(read_file(target) == new_program);
  // The old file was created by ofstream without an execute bit, so the bit found here comes from
  // the install step.
  EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(UpdaterTest, ASignatureOfAnotherKeyOrOtherBytesIsRefusedAndNothingChanges) {
  MinisignSigner stranger;
  struct Case {
    std::string signature, reason;
  } cases[] = {
      {stranger.sign(new_program), "update signature rejected: the signature was made with another key"},
      {signer.sign(new_program + "tampered"), "update signature rejected: the signature does not match the file"},
  };
  for (const Case& c : cases) {
    publish("0.21.0", c.signature);
    auto plugin = updater({server.url("latest.json")}, signer.public_key());
    auto offered = app->call_wait(*plugin, "check", Json::object());
    ASSERT_TRUE(offered.ok) << offered.message();
    Json rid = offered.value["rid"];
    // The download step throws on the bad signature, so install is not reached within this command
    // and the offer's file stays empty, which the separate install below reports.
    EXPECT_EQ(app->call_wait(*plugin, "download_and_install", {{"rid", rid}}).message(), c.reason);
    EXPECT_EQ(app->call_wait(*plugin, "install", {{"rid", rid}}).message(), "the update has not been downloaded");
    EXPECT_EQ(read_file(target), "old program");
  }
}

TEST_F(UpdaterTest, NoUpdateMissingEndpointsAndUntrustedTransport) {
  publish(app->context().config.version, signer.sign(new_program));  // the running version
  auto plugin = updater({server.url("latest.json")}, signer.public_key());
  // Nothing newer is a success with a null value, not an error.
  auto same = app->call_wait(*plugin, "check", Json::object());
  ASSERT_TRUE(same.ok) << same.message();
  EXPECT_TRUE(same.value.is_null());

  EXPECT_EQ(app->call_wait(*updater({}, signer.public_key()), "check", Json::object()).message(),
            "Updater does not have any endpoints set.");
  // The address is refused for its scheme, so nothing has to listen on port 1.
  EXPECT_EQ(app->call_wait(*updater({"http://127.0.0.1:1/latest.json"}, ""), "check", Json::object()).message(),
            "update feed: only https addresses are allowed: http://127.0.0.1:1/latest.json");

  // Without the test CA the server's certificate is not trusted.
  ::unsetenv("CURL_CA_BUNDLE");
  ::setenv("SSL_CERT_FILE", (app->root() / "no-such-bundle.pem").c_str(), 1);
  // The same plugin and feed worked above, so the missing CA is the one thing that changed.
  auto untrusted = app->call_wait(*plugin, "check", Json::object());
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_FALSE(untrusted.ok);
  EXPECT_EQ(untrusted.message().rfind("update feed: ", 0), 0u) << untrusted.message();
}

// The feed is a small document and a download has a stated maximum: an answer over its bound is
// refused, by its announced length before any of it is read, or while it streams. Nothing is
// installed and no part of a download is left behind.
TEST_F(UpdaterTest, AFeedOrADownloadOverItsBoundIsRefused) {
  TestTlsServer raw(app->root() / "tls-raw", /*raw_answers=*/true);
  ASSERT_TRUE(raw.ready());
  // Each server made its own CA, and the feed comes from one while the oversized program comes
  // from the other, so the bundle must hold both.
  const fs::path both_cas = app->root() / "both-cas.pem";
  std::ofstream(both_cas) << read_file(server.ca_file()) << read_file(raw.ca_file());
  ::setenv("CURL_CA_BUNDLE", both_cas.c_str(), 1);
  // Announces 768 MiB, over the default maximum, and sends a few bytes.
  raw.put("announced.AppImage", "HTTP/1.1 200 OK\r\nContent-Length: 805306368\r\n\r\n" + std::string(100, 'x'));
  UpdaterOptions small_feed, small_download;
  small_feed.max_feed_bytes = 4096;
  small_download.max_download_bytes = 50000;  // the published program has 100,017 bytes
  // The last case keeps the default options, whose bound shows in the message as 536870912 = 512 *
  // 1024 * 1024 bytes, below the 768 MiB announced.
  struct Case {
    const char* name;
    UpdaterOptions options;
    std::string url;
    std::size_t feed_padding;
    std::string message;
  } cases[] = {
      {"a feed padded with blanks", small_feed, "", 10000, "update feed: larger than the allowed 4096 bytes"},
      {"a download that outgrows its bound", small_download, "", 0,
       "update download: larger than the allowed 50000 bytes"},
      {"a download that announces too much",
       {},
       raw.url("announced.AppImage"),
       0,
       "update download: larger than the allowed 536870912 bytes"},
  };
  for (const Case& c : cases) {
    publish("0.21.0", signer.sign(new_program), c.url, c.feed_padding);
    auto plugin = updater({server.url("latest.json")}, signer.public_key(), c.options);
    auto offered = app->call_wait(*plugin, "check", Json::object());
    // The padded feed already fails at check, so there is no rid to download with.
    if (c.feed_padding) {
      EXPECT_EQ(offered.message(), c.message) << c.name;
      continue;
    }
    ASSERT_TRUE(offered.ok) << c.name << ": " << offered.message();
    EXPECT_EQ(app->call_wait(*plugin, "download_and_install", {{"rid", offered.value["rid"]}}).message(), c.message)
        << c.name;
    EXPECT_EQ(read_file(target), "old program") << c.name;
    EXPECT_EQ(leftovers(), std::vector<std::string>()) << c.name;
  }
}

}  // namespace
}  // namespace hym::platform
