/*
 * Drives the plugin's commands end to end against a local HTTP server and compares what reached
 * that server, and what came back, with what was sent. The fixture's fetch helper runs the whole
 * order the commands need: create a request, send it, then read pieces until the end, either in
 * separate steps or with the first two joined. Many tests run both ways, since the two must give
 * the same results. The fixture swaps the address check for one that records what it is asked; the
 * last test uses the application's own check instead.
 */
#include "platform/plugins/http/http_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/plugins/testing/plugin_test_host.h"
#include "platform/plugins/plugins.h"
#include "testing/http_fixture.h"

namespace hym::platform {
namespace {

using testing::Answer;
using testing::HttpFixtureServer;
using testing::Response;
using testing::TestApp;

// Gives a byte pattern in which lost, repeated or shifted data shows. The i / 251 term keeps it
// from repeating every 256 bytes: s[0] is 0, but s[256] is (1792 + 1) & 0xff = 1. The pattern also
// holds zero bytes and line ends (s[38] is 266 & 0xff = 10), which text handling would damage.
std::string all_bytes(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

// Members are destroyed in reverse order, so the server goes first, then the plugin, and then the
// list its check writes to. Keep the list declared before the plugin, because the check reaches it
// through this.
class HttpPluginTest : public ::testing::Test {
 protected:
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  // Addresses passed to the check, in order: the request's own and then any redirect target.
  std::vector<std::string> checked;
  std::shared_ptr<Plugin> plugin = make_http_plugin([this](const Invocation&, const std::string& url) {
    checked.push_back(url);
    // Any address containing this text is refused and all others are admitted, so the fixture
    // server's own addresses pass whatever port it took.
    return url.find("refused.example") != std::string::npos
               ? std::optional<std::string>("url not allowed on the configured scope: " + url)
               : std::nullopt;
  });
  HttpFixtureServer server;

  // The answer's value is the bare request id, or the whole head when args carry "send": true.
  Answer create(Json args, std::shared_ptr<std::string> body = nullptr) {
    return app->call_wait(*plugin, "fetch", std::move(args), std::move(body));
  }
  Answer send(std::uint64_t rid) { return app->call_wait(*plugin, "fetch_send", {{"rid", rid}}); }

  // On success error stays empty. pieces counts reads that brought body bytes, while reads counts
  // every read call, also a failed one and the one that only told the end.
  struct Fetched {
    Answer head;
    std::string body;
    std::size_t pieces = 0, reads = 0;
    std::string error;
  };
  // In two steps (fetch, then fetch_send), or in one with "send".
  Fetched fetch(Json args, std::shared_ptr<std::string> body = nullptr, bool at_once = false) {
    Fetched out;
    if (at_once) args["send"] = true;
    Answer created = create(std::move(args), std::move(body));
    // With at_once a failed transfer also ends here, because the one answer stands for both steps;
    // head then keeps its default value.
    if (!created.ok) {
      out.error = created.message();
      return out;
    }
    std::uint64_t rid = 0;
    // The head carries the id as "rid", so a joined call can go on to read the body although no
    // bare id was answered.
    if (at_once) {
      out.head = created;
      rid = created.value["rid"].get<std::uint64_t>();
    } else {
      rid = created.value.get<std::uint64_t>();
      out.head = send(rid);
    }
    if (!out.head.ok) {
      out.error = out.head.message();
      return out;
    }
    // Taken from the head rather than from the arguments, so the loop follows what the plugin says
    // it will do.
    const bool marked = out.head.value.value("markLast", false);
    for (;;) {
      Answer piece = app->call_wait(*plugin, "fetch_read_body", {{"rid", rid}});
      ++out.reads;
      if (!piece.ok) {
        out.error = piece.message();
        break;
      }
      EXPECT_TRUE(piece.bytes);
      if (marked) {
        // Every piece of a marked body ends in 1 (the last) or 0.
        std::string bytes = piece.data();
        // The empty test must come first, as back() on an empty string is undefined. An empty
        // piece is an error here: even the end of a marked body holds its mark.
        if (bytes.empty() || (bytes.back() != '\1' && bytes.back() != '\0')) {
          out.error = "a piece without its mark";
          break;
        }
        const bool last = bytes.back() == '\1';
        bytes.pop_back();
        // The last piece may be the mark alone, as for an empty body; it then ends the loop
        // without counting as a piece.
        if (!bytes.empty()) {
          out.body += bytes;
          ++out.pieces;
        }
        if (last) break;
        continue;
      }
      // Without marks the end is a separate empty piece, so a body of n pieces takes n + 1 reads.
      if (piece.data().empty()) break;
      out.body += piece.data();
      ++out.pieces;
    }
    return out;
  }

  // Gives the first header of that name, or nullopt. Names compare without regard to case, since
  // HTTP does not distinguish it.
  static std::optional<std::string> header(const Answer& head, const std::string& name) {
    for (const Json& pair : head.value["headers"]) {
      std::string n = pair[0];
      if (strcasecmp(n.c_str(), name.c_str()) == 0) return pair[1].get<std::string>();
    }
    return std::nullopt;
  }
};

// The lower-case "put" must reach the server as PUT, and the repeated X-Twice as two headers in
// their order.
TEST_F(HttpPluginTest, RequestHeadersAndBinaryBodyArriveUnchanged) {
  server.serve("/upload", Response::text(201, "{\"ok\":true}", "application/json").with_header("X-Reply", "yes"));
  // The size is 3145728 + 17 = 3145745 bytes, which the Content-Length below repeats; the
  // Content-Range ends one lower, at 3145744, because its last position is inclusive. Change all
  // three together.
  auto body = std::make_shared<std::string>(all_bytes(3 * 1024 * 1024 + 17));
  Fetched f = fetch({{"method", "put"},
                     {"url", server.url("/upload?x=1")},
                     {"headers", Json::array({Json::array({"Content-Range", "bytes 0-3145744/9000000"}),
                                              Json::array({"Content-Length", "3145745"}), Json::array({"X-Twice", "a"}),
                                              Json::array({"X-Twice", "b"})})}},
                    body);
  ASSERT_TRUE(f.error.empty()) << f.error;
  EXPECT_EQ(f.head.value["status"], 201);
  EXPECT_EQ(f.head.value["statusText"], "Created");
  EXPECT_EQ(header(f.head, "x-reply"), "yes");
  EXPECT_EQ(f.body, "{\"ok\":true}");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/upload?x=1");
  EXPECT_EQ(r.header("Content-Range"), "bytes 0-3145744/9000000");
  // Comparing the whole list shows that the caller's length is sent once, with no second one added
  // by the client.
  EXPECT_EQ(r.header_values("Content-Length"), std::vector<std::string>{"3145745"});
  EXPECT_EQ(r.header_values("X-Twice"), (std::vector<std::string>{"a", "b"}));
  // libcurl by itself can add "Expect: 100-continue" to a large upload, which costs a wait for the
  // server's go-ahead.
  EXPECT_FALSE(r.header("Expect"));
  EXPECT_FALSE(r.header("Content-Type")) << "no form type is invented for a raw body";
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(r.body == *body);
  // One entry: the address was checked once, and no redirect brought a second check.
  EXPECT_EQ(checked, std::vector<std::string>{server.url("/upload?x=1")});
}

TEST_F(HttpPluginTest, LargeBinaryResponseStreamsInPiecesUnchanged) {
  auto payload = std::make_shared<const std::string>(all_bytes(20 * 1024 * 1024 + 5));
  Response r = Response::bytes(payload);
  // Chunked framing declares no total length, so the end of the body has to be found from the
  // stream itself.
  r.framing = Response::Framing::chunked;
  server.serve("/big", r);
  Fetched f = fetch({{"url", server.url("/big")}});
  ASSERT_TRUE(f.error.empty()) << f.error;
  EXPECT_EQ(f.body.size(), payload->size());
  EXPECT_TRUE(f.body == *payload);
  // More than one piece shows that the body is handed over while it arrives, not gathered whole
  // first.
  EXPECT_GT(f.pieces, 1u);
}

// With "markLast" each piece ends in its mark, so that the reader asks for nothing more after
// the last: a body that came whole takes one read, a large one still streams.
TEST_F(HttpPluginTest, MarkedBodiesEndWithTheirLastPiece) {
  auto payload = std::make_shared<const std::string>(all_bytes(20 * 1024 * 1024 + 5));
  Response big = Response::bytes(payload);
  big.framing = Response::Framing::chunked;
  server.serve("/big", big);
  server.serve("/small", Response::text(200, "{\"id\":\"f\"}", "application/json"));
  server.serve("/resume", Response::text(308, "").with_header("Range", "bytes=0-99"));
  for (bool at_once : {false, true}) {
    Fetched small = fetch({{"url", server.url("/small")}, {"markLast", true}}, nullptr, at_once);
    ASSERT_TRUE(small.error.empty()) << small.error;
    EXPECT_EQ(small.body, "{\"id\":\"f\"}");
    EXPECT_EQ(small.reads, 1u);
    // The last piece ended the transfer: nothing is left to read or to cancel.
    EXPECT_EQ(app->call_wait(*plugin, "fetch_read_body", {{"rid", small.head.value["rid"]}}).message(),
              "resource id " + small.head.value["rid"].dump() + " is invalid");

    // An empty body still needs its end told: the single read answers just the byte 1, so reads is
    // 1 while the body stays empty.
    Fetched empty = fetch({{"url", server.url("/resume")}, {"method", "PUT"}, {"markLast", true}},
                          std::make_shared<std::string>("x"), at_once);
    ASSERT_TRUE(empty.error.empty()) << empty.error;
    EXPECT_EQ(empty.head.value["status"], 308);
    EXPECT_EQ(empty.body, "");
    EXPECT_EQ(empty.reads, 1u);

    Fetched streamed = fetch({{"url", server.url("/big")}, {"markLast", true}}, nullptr, at_once);
    ASSERT_TRUE(streamed.error.empty()) << streamed.error;
    EXPECT_TRUE(streamed.body == *payload);
    EXPECT_GT(streamed.pieces, 1u);
  }
}

// A read given a limit answers at most that many bytes; the rest stay for the next reads.
TEST_F(HttpPluginTest, AReadTakesAtMostItsLimit) {
  // The text is 25 bytes, so reads of at most 10 give 10, 10 and 5.
  server.serve("/text", Response::text(200, "0123456789abcdefghijklmno"));
  const Answer head = create({{"url", server.url("/text")}, {"send", true}, {"markLast", true}});
  ASSERT_TRUE(head.ok) << head.message();
  const Json rid = head.value["rid"];
  // The plugin refuses a zero limit before it asks the engine, so the request is untouched and the
  // reads below still start at the first byte.
  EXPECT_EQ(app->call_wait(*plugin, "fetch_read_body", {{"rid", rid}, {"limit", 0}}).message(),
            "invalid args `limit` for command `plugin:http|fetch_read_body`: a piece holds at least one byte");
  std::vector<std::string> pieces;
  for (std::uint64_t limit : {10u, 10u, 10u}) {
    pieces.push_back(app->call_wait(*plugin, "fetch_read_body", {{"rid", rid}, {"limit", limit}}).data());
  }
  // The limit counts body bytes only: a full piece is 11 bytes with its mark. The marks are
  // appended as characters because a zero byte inside a plain literal would end the string there.
  EXPECT_EQ(pieces, (std::vector<std::string>{std::string("0123456789") + '\0', std::string("abcdefghij") + '\0',
                                              std::string("klmno") + '\1'}));
}

TEST_F(HttpPluginTest, StatusesAreAnswersAndRedirectsFollowUnlessAsked) {
  server.serve("/missing", Response::text(404, "no such row"));
  server.serve("/broken", Response::text(503, "later"));
  server.serve("/resume", Response::text(308, "").with_header("Range", "bytes=0-99"));
  server.serve("/moved", Response::redirect(302, "/final"));
  server.serve("/final", Response::text(200, "here"));
  // extra holds the arguments besides the address, and final_path is where the head must say the
  // answer came from: "/moved" ends at "/final" when followed, but stays "/moved" with
  // maxRedirections 0.
  struct Case {
    std::string path;
    Json extra;
    int status;
    std::string body;
    std::string final_path;
  } cases[] = {
      {"/missing", Json::object(), 404, "no such row", "/missing"},
      {"/broken", Json::object(), 503, "later", "/broken"},
      {"/resume", {{"method", "PUT"}}, 308, "", "/resume"},
      {"/moved", Json::object(), 200, "here", "/final"},
      {"/moved", {{"maxRedirections", 0}}, 302, "", "/moved"},
  };
  for (bool at_once : {false, true}) {
    for (const Case& c : cases) {
      // A copy, since the same rows serve both passes and the address is added to it.
      Json args = c.extra;
      args["url"] = server.url(c.path);
      // Just the row with a method of its own, the PUT, sends a body.
      Fetched f = fetch(args, c.extra.contains("method") ? std::make_shared<std::string>("chunk") : nullptr, at_once);
      ASSERT_TRUE(f.error.empty()) << c.path << ": " << f.error;
      EXPECT_EQ(f.head.value["status"], c.status) << c.path;
      EXPECT_EQ(f.head.value["url"], server.url(c.final_path)) << c.path;
      // For the unfollowed redirect the status and address are what matter; its body column is not
      // compared.
      if (c.status != 302) {
        EXPECT_EQ(f.body, c.body) << c.path;
      }
    }
  }
  // The first address is admitted and its redirect target is not, so the refusal arises during the
  // transfer and must still reach the caller with the check's own message.
  server.serve("/away", Response::redirect(302, "http://refused.example/x"));
  EXPECT_EQ(fetch({{"url", server.url("/away")}}).error,
            "url not allowed on the configured scope: http://refused.example/x");

  Fetched resumed = fetch({{"url", server.url("/resume")}, {"method", "PUT"}}, std::make_shared<std::string>("x"));
  EXPECT_EQ(header(resumed.head, "Range"), "bytes=0-99");
}

TEST_F(HttpPluginTest, CancelEndsAWaitingHeadAndABodyMidStream) {
  Response slow = Response::text(200, "late");
  // Far longer than the test should take, so the head can only end early through the cancel.
  slow.head_delay = std::chrono::seconds(30);
  server.serve("/slow", slow);
  Response stalled = Response::bytes(std::make_shared<const std::string>(all_bytes(1000)));
  stalled.stall_after = 10;
  server.serve("/stalled", stalled);

  std::uint64_t rid = create({{"url", server.url("/slow")}}).value.get<std::uint64_t>();
  // call does not wait, unlike call_wait: this answer stays open until the cancel below. The loop
  // after it holds the cancel back until the server has the request, so that a transfer under way
  // is cancelled and not one still queued.
  auto head = app->call(*plugin, "fetch_send", {{"rid", rid}});
  while (server.request_count("/slow") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(app->call_wait(*plugin, "fetch_cancel", {{"rid", rid}}).ok);
  EXPECT_EQ(head->wait().message(), "Request cancelled");

  rid = create({{"url", server.url("/stalled")}}).value.get<std::uint64_t>();
  ASSERT_TRUE(send(rid).ok);
  // The ten bytes may come in several pieces, so they are gathered first. Only then is the next
  // read sure to find nothing and wait.
  std::string got;
  while (got.size() < 10) got += app->call_wait(*plugin, "fetch_read_body", {{"rid", rid}}).data();
  auto pending = app->call(*plugin, "fetch_read_body", {{"rid", rid}});
  EXPECT_TRUE(app->call_wait(*plugin, "fetch_cancel_body", {{"rid", rid}}).ok);
  EXPECT_EQ(pending->wait().message(), "Request cancelled");
  // Cancelling forgets the request, so its id is unknown afterwards, rather than known but
  // cancelled.
  EXPECT_EQ(app->call_wait(*plugin, "fetch_read_body", {{"rid", rid}}).message(),
            "resource id " + std::to_string(rid) + " is invalid");
}

TEST_F(HttpPluginTest, RefusalsAndFailuresReachTheCaller) {
  EXPECT_EQ(create({{"url", "https://refused.example/x"}}).message(),
            "url not allowed on the configured scope: https://refused.example/x");
  // A line break in a value would start a header of its own on the wire. The message names the
  // header but leaves out its value.
  EXPECT_EQ(create({{"url", server.url("/")}, {"headers", Json::array({Json::array({"X-Bad", "a\r\nInjected: 1"})})}})
                .message(),
            "invalid header: X-Bad");
  // A space cannot stand in a method token; let through, it would shift the parts of the request
  // line.
  EXPECT_EQ(create({{"method", "GET /x"}, {"url", server.url("/")}}).message(),
            "invalid args `method` for command `plugin:http|fetch`: invalid HTTP method: GET /x");
  EXPECT_EQ(create({{"headers", Json::array()}}).message(),
            "invalid args `url` for command `plugin:http|fetch`: command plugin:http|fetch missing required key url");

  // Nothing listens on the fixture's port once it is closed.
  std::string dead;
  {
    // The inner block closes this server before the address is used, leaving a port that was free
    // a moment ago.
    HttpFixtureServer gone;
    dead = gone.url("/x");
  }
  for (bool at_once : {false, true}) {
    Fetched f = fetch({{"url", dead}}, nullptr, at_once);
    EXPECT_FALSE(f.head.ok);
    // Searched without its first letter so that both "Connect" and "connect" match.
    EXPECT_NE(f.error.find("onnect"), std::string::npos) << f.error;
  }
  EXPECT_EQ(create({{"url", "https://refused.example/x"}, {"send", true}}).message(),
            "url not allowed on the configured scope: https://refused.example/x");
  // Flags must be real booleans; a string is refused rather than taken as true.
  EXPECT_EQ(create({{"url", server.url("/")}, {"send", "yes"}}).message(),
            "invalid args `send` for command `plugin:http|fetch`: invalid type: string \"yes\", expected a boolean");

  // The fixture's check admits this address, so the error has to come from the layers behind it.
  Fetched ftp = fetch({{"url", "ftp://127.0.0.1/x"}});
  EXPECT_FALSE(ftp.error.empty());
}

// A body named by file and byte range is read by the host, only from a file the file-system
// scope admits, and only within that file.
TEST_F(HttpPluginTest, ABodyFileSendsExactlyItsRangeOfAnAdmittedFile) {
  server.serve("/put", Response::text(200, "stored"));
  namespace fs = std::filesystem;
  const std::string bytes = all_bytes(3 * 1024 * 1024 + 11);
  const fs::path song = app->paths().app_local_data / "audio" / "song.mp3";
  const fs::path outside = app->paths().home / "secret.txt";
  fs::create_directories(song.parent_path());
  for (const fs::path& p : {song, outside}) std::ofstream(p, std::ios::binary) << bytes;
  // The link lies inside the admitted directory but leads out of it, so a check of the written
  // path alone would admit it.
  fs::create_symlink(outside, app->paths().app_local_data / "link.txt");
  const auto put = [&](Json range, std::shared_ptr<std::string> body = nullptr, bool at_once = false) {
    return fetch({{"method", "PUT"}, {"url", server.url("/put")}, {"bodyFile", std::move(range)}}, std::move(body),
                 at_once);
  };
  // The unsigned parameters matter: the JSON library stores a plain int as signed, and the plugin
  // takes only numbers stored as unsigned.
  const auto range = [](const fs::path& p, std::uint64_t offset, std::uint64_t length) {
    return Json{{"path", p.string()}, {"offset", offset}, {"length", length}};
  };

  // The whole file, a stretch from its middle, its last 5 bytes, and an empty range right at its
  // end. The last is valid because the offset may equal the size, leaving 0 bytes to ask for.
  struct Sent {
    std::uint64_t offset, length;
  } sent[] = {{0, bytes.size()}, {1024 * 1024, 1024 * 1024 + 3}, {bytes.size() - 5, 5}, {bytes.size(), 0}};
  for (bool at_once : {false, true}) {
    for (const Sent& c : sent) {
      server.clear_requests();
      Fetched f = put(range(song, c.offset, c.length), nullptr, at_once);
      ASSERT_TRUE(f.error.empty()) << f.error;
      EXPECT_EQ(f.body, "stored");
      auto requests = server.requests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_TRUE(requests[0].body == bytes.substr(c.offset, c.length)) << c.offset << "+" << c.length;
      EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(c.length));
    }
  }

  // A redirect that keeps the method sends the same range again.
  server.serve("/again", Response::redirect(307, "/put"));
  server.clear_requests();
  // The second hop must start again at the range's offset, 1 MiB, and not where the first hop's
  // reading stopped.
  Fetched redirected = fetch(
      {{"method", "PUT"}, {"url", server.url("/again")}, {"bodyFile", range(song, 1024 * 1024, 2 * 1024 * 1024)}});
  ASSERT_TRUE(redirected.error.empty()) << redirected.error;
  auto hops = server.requests();
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_TRUE(hops[1].body == bytes.substr(1024 * 1024, 2 * 1024 * 1024));

  // The file is read as it is sent: one cut short meanwhile ends the request with that.
  const fs::path shrinking = song.parent_path() / "shrinking.mp3";
  std::ofstream(shrinking, std::ios::binary) << bytes;
  // Creating the request opens the file and checks the range against its present size, so this
  // succeeds; the shortening that follows can only be noticed while sending.
  Answer made =
      create({{"method", "PUT"}, {"url", server.url("/put")}, {"bodyFile", range(shrinking, 0, bytes.size())}});
  ASSERT_TRUE(made.ok) << made.message();
  fs::resize_file(shrinking, 1000);
  EXPECT_EQ(send(made.value.get<std::uint64_t>()).message(), "the file ended early: " + shrinking.string());

  // Clears the requests sent so far, so that the empty list at the end speaks for the refusals
  // alone.
  server.clear_requests();
  const std::string shape =
      "invalid args `bodyFile` for command `plugin:http|fetch`: expected {path, offset, length} with a path and two "
      "byte counts";
  // The ranges pass the end in two ways. From size - 3, 4 bytes are one too many; with offset
  // UINT64_MAX and length 2, a plain sum would wrap round to 1 and seem to fit, so the plugin
  // compares without adding. The -1 is stored as signed and fails on shape before any file is
  // looked at.
  struct Refused {
    Json range;
    std::string message;
  } refused[] = {
      {range(outside, 0, 4), "forbidden path: " + outside.string()},
      {range(app->paths().app_local_data / "link.txt", 0, 4),
       "forbidden path: " + (app->paths().app_local_data / "link.txt").string()},
      {range("audio/song.mp3", 0, 4), "forbidden path: audio/song.mp3"},
      {range(song, bytes.size() - 3, 4), "bytes " + std::to_string(bytes.size() - 3) + "+4 lie beyond the end of " +
                                             song.string() + " (" + std::to_string(bytes.size()) + " bytes)"},
      {range(song, UINT64_MAX, 2), "bytes " + std::to_string(UINT64_MAX) + "+2 lie beyond the end of " + song.string() +
                                       " (" + std::to_string(bytes.size()) + " bytes)"},
      {range(song.parent_path(), 0, 0), "not a file: " + song.parent_path().string()},
      {range(song.parent_path() / "gone.mp3", 0, 1),
       "failed to open file at path " + (song.parent_path() / "gone.mp3").string() + ": No such file or directory"},
      {Json{{"path", song.string()}, {"offset", -1}, {"length", 1}}, shape},
      {"a string", shape},
  };
  for (bool at_once : {false, true}) {
    // The messages are the same in both passes, as the file is checked before the request is
    // registered or sent.
    for (const Refused& c : refused) EXPECT_EQ(put(c.range, nullptr, at_once).error, c.message) << c.range.dump();
  }
  EXPECT_EQ(put(range(song, 0, 1), std::make_shared<std::string>("x")).error,
            "a request takes either a body or a body file, not both");
  EXPECT_TRUE(server.requests().empty()) << "a refused body file sends nothing";
}

TEST_F(HttpPluginTest, RepeatedRequestsOfEachKindComplete) {
  server.serve("/a", Response::text(200, "a"));
  server.serve("/none", Response::text(204, ""));
  // Mixing the kinds tests that one answer leaves nothing behind for the next: HEAD and 204
  // answers have no body, so a client waiting for one would hang or take the following answer's
  // bytes.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(fetch({{"url", server.url("/a")}}).body, "a");
    EXPECT_EQ(fetch({{"method", "HEAD"}, {"url", server.url("/a")}}).body, "");
    EXPECT_EQ(fetch({{"method", "DELETE"}, {"url", server.url("/none")}}).head.value["status"], 204);
  }
  auto requests = server.requests();
  EXPECT_EQ(requests.back().method, "DELETE");
  // Each fetch finishes before the next starts, so the last request recorded is the last DELETE.
  EXPECT_FALSE(requests.back().header("Content-Length")) << "a DELETE without body sends none";
}

}  // namespace
}  // namespace hym::platform

namespace hym::platform {
namespace {

// The plugin as the application registers it, with the capability's address scope.
TEST(HttpPluginScope, TheCapabilityAdmitsAndRefusesAddresses) {
  auto app = std::make_shared<testing::TestApp>();
  auto plugin = make_http_plugin();
  // Beside the admitted addresses stand near misses: the same host with another scheme, and the
  // same loopback address with another port.
  struct Case {
    std::string url;
    bool admitted;
  } cases[] = {
      {"http://127.0.0.1:54321/rest/v1/songs?select=*", true},
      {"https://media.example.org/oembed?url=x&format=json", true},
      {"https://www.example.com/upload/files?uploadType=resumable", true},
      {"http://www.example.com/upload", false},  // the same host in another scheme
      {"https://unlisted.example/", false},
      {"http://127.0.0.1:1/x", false},
  };
  for (const Case& c : cases) {
    // Without "send" the request is only registered, so none of these hosts is contacted and the
    // test needs no network.
    auto answer = app->call_wait(*plugin, "fetch", {{"url", c.url}});
    EXPECT_EQ(answer.ok, c.admitted) << c.url << ": " << answer.message();
    if (answer.ok) {
      // An admitted request stays registered until it is cancelled, here by the bare id that was
      // answered.
      EXPECT_TRUE(app->call_wait(*plugin, "fetch_cancel", {{"rid", answer.value}}).ok);
    } else {
      EXPECT_EQ(answer.message(), "url not allowed on the configured scope: " + c.url);
    }
  }
}

}  // namespace
}  // namespace hym::platform
