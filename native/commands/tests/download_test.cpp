// cloud_storage_download_to_file against the loopback fixture server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "commands/commands.h"
#include "support/test_support.h"
#include "testing/http_fixture.h"

namespace hym::commands::test {
namespace {

namespace fs = std::filesystem;
using hym::testing::HttpFixtureServer;
using hym::testing::Response;
using Clock = std::chrono::steady_clock;
using ::testing::StartsWith;
using Headers = std::optional<std::map<std::string, std::string>>;

// Each test gets its own folders, server and message list. The order of the members matters: env
// is made from scratch, so scratch has to be declared before it.
class Download : public ::testing::Test {
 protected:
  Scratch scratch;
  CommandEnv env = scratch.env();
  HttpFixtureServer server;
  std::vector<std::string> messages;
  // The messages as the page receives them.
  ProgressSink sink = [this](const DownloadProgress& p) {
    // Kept as JSON text, so that a test can compare a whole message, field names included, with
    // one string.
    messages.push_back("{\"downloaded\":" + std::to_string(p.downloaded) + ",\"total\":" + std::to_string(p.total) +
                       "}");
  };

  // The name may contain folders, as in "a/b/c/song.download"; nothing is created here.
  std::string dest(const std::string& name = "song.download") const { return (scratch.local() / name).string(); }
  // target is the path on the fixture server, path the file to write. Tests that need a foreign
  // address or another sink call the command directly.
  DownloadResult fetch(const std::string& target, const std::string& path, const Headers& headers = std::nullopt) {
    return cloud_storage_download_to_file(env, server.url(target), path, headers, sink);
  }
  std::uint64_t download(const std::string& target, const std::string& path, const Headers& headers = std::nullopt) {
    return fetch(target, path, headers).bytes;
  }
};

// The digest answered is the written file's, whatever the body's framing, size or route: one
// piece, many small chunks, more than the client's buffer, nothing at all, behind a redirect
// whose own body is not part of the file.
TEST_F(Download, AnswersTheSha256OfTheWrittenFile) {
  struct Case {
    std::string name;
    std::string target;
    std::string body;
    Response response;
  };
  // A chunked response declares no length. With 20000 bytes and a chunk size of 997 the body goes
  // out as 20 full chunks and a last one of 60 bytes.
  auto chunked = [](const std::string& body, std::size_t chunk_size) {
    Response response = Response::bytes(std::make_shared<const std::string>(body));
    response.framing = Response::Framing::chunked;
    response.chunk_size = chunk_size;
    return response;
  };
  const std::string small = patterned_bytes(5000);
  const std::string large = patterned_bytes(3 * 1024 * 1024 + 7);
  const std::string pieces = patterned_bytes(20000);
  const std::vector<Case> cases = {
      {"one piece", "/one", small, Response::bytes(std::make_shared<const std::string>(small))},
      {"larger than the client's buffer", "/large", large, Response::bytes(std::make_shared<const std::string>(large))},
      {"many chunks", "/chunks", pieces, chunked(pieces, 997)},
      {"empty", "/empty", "", Response::text(200, "")},
  };
  // Every case writes to the same file, and the bodies shrink after the second one, so bytes left
  // over from an earlier download would show up in the comparison.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve(c.target, c.response);
    DownloadResult result = fetch(c.target, dest());
    EXPECT_EQ(result.bytes, c.body.size());
    EXPECT_EQ(read_file(dest()), c.body);
    // Checked twice: against a digest of the expected body made apart from the command, and
    // against the hash command reading the file back from disk.
    EXPECT_EQ(result.sha256, openssl_sha256_hex(c.body));
    EXPECT_EQ(result.sha256, cloud_storage_hash_file(env, dest()));
  }

  // "/one" is still served from the loop above. Had the redirect's own body been hashed or written
  // too, the digest would differ from that of small.
  Response moved = Response::redirect(302, "/one");
  moved.body = std::make_shared<const std::string>("a redirect's own page");
  server.serve("/moved", moved);
  EXPECT_EQ(fetch("/moved", dest()).sha256, openssl_sha256_hex(small));
}

TEST_F(Download, WritesTheBodyAndEndsWithTheDeclaredTotal) {
  std::string body = patterned_bytes(5000);
  server.serve("/file", Response::bytes(std::make_shared<const std::string>(body)));
  EXPECT_EQ(download("/file", dest()), 5000u);
  EXPECT_EQ(read_file(dest()), body);
  ASSERT_FALSE(messages.empty());
  // Only the last message is fixed. How many throttled ones come before it depends on timing.
  EXPECT_EQ(messages.back(), R"({"downloaded":5000,"total":5000})");
}

TEST_F(Download, EmptyBodiesGiveAnEmptyFileAndOneMessage) {
  for (int status : {200, 204}) {
    SCOPED_TRACE(status);
    // The list belongs to the fixture and would otherwise still hold the message of the previous
    // status.
    messages.clear();
    Response response = Response::text(status, "");
    if (status == 204) response.framing = Response::Framing::close;  // 204 carries no length
    server.serve("/empty", response);
    // Shows that the file is emptied even though no body byte ever arrives to be written.
    write_file(dest(), "earlier content");
    EXPECT_EQ(download("/empty", dest()), 0u);
    EXPECT_EQ(read_file(dest()), "");
    // Compares the whole list, so a second message would fail the test as well as a missing one.
    EXPECT_EQ(messages, std::vector<std::string>{R"({"downloaded":0,"total":0})"});
  }
}

// A slow body without a declared length: throttled messages carry total 0, never come before
// a byte has arrived, and the last one raises total to downloaded. Throttled messages are at
// least 100 ms apart, so no more of them fit into the call than its length allows.
TEST_F(Download, ThrottlesProgressOfASlowBody) {
  // 20 chunks of 1000 bytes with 30 ms between them take about 570 ms, long enough for several
  // throttle intervals of 100 ms.
  Response response = Response::bytes(std::make_shared<const std::string>(patterned_bytes(20 * 1000)));
  response.framing = Response::Framing::chunked;
  response.chunk_size = 1000;
  response.chunk_delay = std::chrono::milliseconds(30);
  server.serve("/slow", response);

  // Taken before the call, so the measured time covers the whole transfer and the bound below
  // cannot be too tight.
  auto started = Clock::now();
  EXPECT_EQ(download("/slow", dest()), 20000u);
  auto call_length = Clock::now() - started;
  ASSERT_GE(messages.size(), 2u);  // the chunks span over 500 ms
  EXPECT_EQ(messages.back(), R"({"downloaded":20000,"total":20000})");
  // The closing message is left out, as it is not subject to the throttle.
  std::size_t throttled = messages.size() - 1;
  // A call of 620 ms, for example, allows 6 whole intervals and one more message at the start, so
  // 7 at most.
  EXPECT_LE(throttled, static_cast<std::size_t>(call_length / std::chrono::milliseconds(100)) + 1);
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < throttled; ++i) {
    // total starts at 99, so that a 0 found below can only have come from the message.
    unsigned long long downloaded = 0, total = 99;
    // NOLINTNEXTLINE(cert-err34-c): the count of converted fields is what the test checks
    ASSERT_EQ(std::sscanf(messages[i].c_str(), R"({"downloaded":%llu,"total":%llu})", &downloaded, &total), 2)
        << messages[i];
    // previous starts at 0, so this also demands that the first message reports at least one byte.
    EXPECT_GT(downloaded, previous);
    EXPECT_EQ(total, 0u);
    previous = downloaded;
  }
}

// The last chunk comes well after the first, so it is itself reported by the throttle; the
// closing message repeats its count and raises the undeclared total to it.
TEST_F(Download, TheLastMessageFollowsAThrottledOneForTheFinalChunk) {
  // Two chunks of 500 bytes, 150 ms apart: longer than the 100 ms throttle, so the second chunk is
  // due for a message of its own.
  Response response = Response::bytes(std::make_shared<const std::string>(patterned_bytes(1000)));
  response.framing = Response::Framing::chunked;
  response.chunk_size = 500;
  response.chunk_delay = std::chrono::milliseconds(150);
  server.serve("/two-chunks", response);

  EXPECT_EQ(download("/two-chunks", dest()), 1000u);
  // Also guards the index below, which would wrap around with fewer than two messages.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], R"({"downloaded":1000,"total":0})");
  EXPECT_EQ(messages.back(), R"({"downloaded":1000,"total":1000})");
}

TEST_F(Download, StatusOutside2xxFailsBeforeAnythingIsWritten) {
  // reason_sent is the phrase the server puts on the wire, message the whole error text expected
  // from the command.
  struct Case {
    int status;
    std::string reason_sent;
    std::string message;
  };
  // 300 and 304 are here because they belong to the redirect class and yet must be reported as
  // failures.
  const std::vector<Case> cases = {
      {404, "Nope", "HTTP 404 Not Found"},  // the server's own phrase is not used
      {500, "", "HTTP 500 Internal Server Error"}, {300, "", "HTTP 300 Multiple Choices"},
      {304, "", "HTTP 304 Not Modified"},          {599, "Whatever", "HTTP 599 <unknown status code>"},
  };
  // Neither folder exists yet, so the check in the loop shows that folders are not created before
  // the status is accepted.
  std::string path = dest("new/folder/song.download");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Response response = Response::text(c.status, "error page");
    response.reason = c.reason_sent;
    server.serve("/status", response);
    EXPECT_THAT(error_of([&] { download("/status", path); }), c.message);
    EXPECT_FALSE(fs::exists(scratch.local() / "new"));
    EXPECT_TRUE(messages.empty());
  }
  write_file(dest(), "kept");
  // "/status" still answers the last case of the loop, 599. The existing file must not be
  // truncated by a download that fails on its status.
  EXPECT_EQ(error_of([&] { download("/status", dest()); }), "HTTP 599 <unknown status code>");
  EXPECT_EQ(read_file(dest()), "kept");
}

TEST_F(Download, CreatesMissingFoldersAndOverwritesAnExistingFile) {
  server.serve("/file", Response::text(200, "fresh"));
  std::string nested = dest("a/b/c/song.download");
  // 5 is the length of "fresh".
  EXPECT_EQ(download("/file", nested), 5u);
  EXPECT_EQ(read_file(nested), "fresh");

  // The earlier content is longer than the new body, so without truncation its tail would remain
  // behind "fresh".
  write_file(dest(), "a much longer earlier download");
  EXPECT_EQ(download("/file", dest()), 5u);
  EXPECT_EQ(read_file(dest()), "fresh");
}

TEST_F(Download, FileSystemFailuresNameTheirStep) {
  server.serve("/file", Response::text(200, "fresh"));
  // A folder at the destination lets the parent folder check out and fails only when the file
  // itself is opened.
  fs::create_directory(dest("folder"));
  write_file(dest("plain"), "");
  EXPECT_EQ(error_of([&] { download("/file", dest("folder")); }),
            "create " + dest("folder") + ": Is a directory (os error 21)");
  // "plain" is a regular file, so no folder can be made below it. Only the start of the text is
  // compared, which names the step and the folder.
  std::string under_file = dest("plain/sub/song.download");
  EXPECT_THAT(error_of([&] { download("/file", under_file); }), StartsWith("mkdir " + dest("plain/sub") + ": "));
}

TEST_F(Download, FollowsRedirectsAndDropsCredentialsAcrossHosts) {
  // A second server plays the foreign host, and its request list shows what reached it after the
  // redirect.
  HttpFixtureServer other;
  other.serve("/final", Response::text(200, "moved body"));
  server.serve("/final", Response::text(200, "same host body"));
  server.serve("/same", Response::redirect(302, "/final"));
  server.serve("/away", Response::redirect(307, other.url("/final")));
  Headers headers = std::map<std::string, std::string>{
      {"Authorization", "Bearer secret"}, {"Cookie", "session=1"}, {"X-Trace", "kept"}};

  // The byte count tells which body was fetched: "same host body" has 14 bytes, "moved body" has
  // 10.
  EXPECT_EQ(download("/same", dest(), headers), 14u);
  // The last request is the one made after the redirect, not the one for "/same".
  auto same_host = server.requests().back();
  EXPECT_EQ(same_host.path, "/final");
  EXPECT_EQ(same_host.header("Authorization"), "Bearer secret");

  EXPECT_EQ(download("/away", dest(), headers), 10u);
  EXPECT_EQ(read_file(dest()), "moved body");
  auto other_host = other.requests().at(0);
  EXPECT_EQ(other_host.header("Authorization"), std::nullopt);
  EXPECT_EQ(other_host.header("Cookie"), std::nullopt);
  // Only credentials are dropped; an ordinary header still crosses to the other host.
  EXPECT_EQ(other_host.header("X-Trace"), "kept");
}

TEST_F(Download, RefusesRedirectsToOtherSchemesAndEndlessRedirects) {
  // A redirect to another scheme has to fail as a request error, with no file made at the
  // destination.
  server.serve("/to-file", Response::redirect(302, "file:///etc/passwd"));
  server.serve("/loop", Response::redirect(302, "/loop"));
  for (const std::string target : {"/to-file", "/loop"}) {
    SCOPED_TRACE(target);
    EXPECT_THAT(error_of([&] { download(target, dest()); }), StartsWith("request: "));
    EXPECT_FALSE(fs::exists(dest()));
  }
  EXPECT_EQ(server.request_count("/loop"), 11u);  // the first request and ten redirects
}

TEST_F(Download, SendsOnlyTheGivenHeadersBesideTheClientsOwn) {
  server.serve("/file", Response::text(200, "x"));
  // No header map and an empty one must behave alike.
  for (const Headers& headers : {Headers{}, Headers{std::map<std::string, std::string>{}}}) {
    download("/file", dest(), headers);
    auto request = server.requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(request.header("User-Agent"), std::nullopt);
  }
  download("/file", dest(), std::map<std::string, std::string>{{"Accept", "audio/*"}, {"X-Empty", ""}});
  auto request = server.requests().back();
  EXPECT_EQ(request.header_values("Accept"), std::vector<std::string>{"audio/*"});
  // A header with an empty value must still be sent; a missing one would compare as nullopt.
  EXPECT_EQ(request.header("X-Empty"), "");
}

TEST_F(Download, RefusesBadRequestsBeforeSendingAnything) {
  server.serve("/file", Response::text(200, "x"));
  // Each entry breaks the header syntax in one place. The NUL case gives its length because a
  // plain literal would end at the NUL.
  const std::vector<std::pair<std::string, std::map<std::string, std::string>>> header_cases = {
      {"line feed in a value", {{"Authorization", "Bearer a\nInjected: yes"}}},
      {"carriage return in a value", {{"X-A", "a\rb"}}},
      {"NUL in a value", {{"X-A", std::string("a\0b", 3)}}},
      {"DEL in a value", {{"X-A", "a\x7f"}}},
      {"space in a name", {{"X A", "b"}}},
      {"colon in a name", {{"X:A", "b"}}},
      {"empty name", {{"", "b"}}},
  };
  for (const auto& header_case : header_cases) {
    SCOPED_TRACE(header_case.first);
    EXPECT_THAT(error_of([&] { download("/file", dest(), header_case.second); }), StartsWith("request: "));
  }
  download("/file", dest(), std::map<std::string, std::string>{{"X-Tab", "a\tb"}});  // a tab is allowed
  // The tab download is the one request counted, so none of the refused ones reached the server.
  EXPECT_EQ(server.request_count("/file"), 1u);
  // Clears the tab download's file, so that the check at the end speaks only for the addresses
  // below.
  fs::remove(dest());

  // The fixture server's own port, so that a client speaking another protocol would reach it.
  const std::vector<std::string> urls = {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/file",
                                         "file:///etc/passwd", "not an address", "http://",
                                         server.url("/file") + std::string(1, '\0') + "x"};
  // Calls the command itself, because the fixture's helper would put the server's address in front
  // of each entry.
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    EXPECT_THAT(error_of([&] { cloud_storage_download_to_file(env, url, dest(), std::nullopt, sink); }),
                StartsWith("request: "));
  }
  EXPECT_EQ(server.request_count("/file"), 1u);
  EXPECT_FALSE(fs::exists(dest()));
  EXPECT_TRUE(messages.size() == 1);  // only from the tab download
}

TEST_F(Download, RefusesADestinationOutsideTheDataFolders) {
  server.serve("/file", Response::text(200, "x"));
  std::string outside = (scratch.outside() / "song").string();
  EXPECT_THAT(error_of([&] { download("/file", outside); }),
              "create " + outside + ": the path is outside the application's data folders");
  // The file is served and could be fetched, so a count of 0 shows that the destination is checked
  // before the network is used.
  EXPECT_EQ(server.request_count("/file"), 0u);
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(Download, FollowsNoLinkAtTheLastComponent) {
  server.serve("/file", Response::text(200, "payload"));
  const fs::path target = scratch.outside() / "created-through-a-link";
  fs::create_directories(scratch.outside());
  fs::create_symlink(target, scratch.local() / "dangling");  // passes the folder check: the link is inside
  write_file(scratch.local() / "kept", "kept");
  // Here both the link and its target lie inside the data folders, and the link is refused all the
  // same.
  fs::create_symlink(scratch.local() / "kept", scratch.local() / "existing");
  for (const char* name : {"dangling", "existing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of([&] { download("/file", dest(name)); }),
              "create " + dest(name) + ": Too many levels of symbolic links (os error 40)");
  }
  // Neither link was written through: the missing target was not created, and the existing one
  // keeps its content.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(read_file(scratch.local() / "kept"), "kept");
}

TEST_F(Download, RefusesTheToolsFolder) {
  server.serve("/tool", Response::text(200, "#!/bin/sh\necho owned\n"));
  fs::create_directories(scratch.local() / "bin");
  // Three spellings: a file in the folder, the folder itself, and a detour through "audio/..",
  // which must be resolved before the comparison.
  for (const std::string& path : {(scratch.local() / "bin" / "yt-dlp").string(), (scratch.local() / "bin").string(),
                                  (scratch.local() / "audio" / ".." / "bin" / "ffmpeg").string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(error_of([&] { download("/tool", path); }),
              "create " + path + ": the path is in the tools' folder, which only the tool installers write");
  }
  EXPECT_EQ(server.request_count("/tool"), 0u);
  // The refusal must leave no file behind, not even an empty one.
  EXPECT_TRUE(fs::is_empty(scratch.local() / "bin"));
  // A name that merely starts like the folder is an ordinary file.
  EXPECT_EQ(download("/tool", dest("binaries")), 21u);
}

TEST_F(Download, ABodyCutShortFailsAndLeavesThePartialFile) {
  std::string body = patterned_bytes(100000);
  Response response = Response::bytes(std::make_shared<const std::string>(body));
  // The head arrives intact and the connection ends after 40000 of 100000 bytes, so the error
  // belongs to the body phase and begins with "stream: ".
  response.cut_after = 40000;
  server.serve("/cut", response);
  EXPECT_THAT(error_of([&] { download("/cut", dest()); }), StartsWith("stream: "));
  // The bytes received before the cut stay on disk; the command does not remove the file.
  EXPECT_EQ(read_file(dest()), body.substr(0, 40000));
}

TEST_F(Download, AFailingProgressChannelDoesNotStopTheDownload) {
  server.serve("/file", Response::text(200, "body"));
  int calls = 0;
  // Throws on its first message. The exception must not leave the command, which still answers the
  // 4 bytes of "body" and writes them all.
  ProgressSink broken = [&](const DownloadProgress&) {
    ++calls;
    throw std::runtime_error("page gone");
  };
  EXPECT_EQ(cloud_storage_download_to_file(env, server.url("/file"), dest(), std::nullopt, broken).bytes, 4u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(read_file(dest()), "body");
}

}  // namespace
}  // namespace hym::commands::test
