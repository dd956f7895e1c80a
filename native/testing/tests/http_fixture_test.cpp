// The fixture server as its users see it through a real HTTP client.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/http_fixture.h"

namespace hym::testing {
namespace {

struct Fetched {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string head;
  std::string body;
};

// libcurl treats a return other than the size it passed as a failed write and aborts the transfer.
// Serves for head and body alike, each with its own string.
std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Blocks until the transfer ends. The status is the last response's, while head gathers the header
// lines of each response, so a followed redirect leaves two heads in it. A timeout_ms of 0 sets no
// limit.
Fetched fetch(const std::string& url, const std::vector<std::string>& headers = {}, bool follow = false,
              long timeout_ms = 0) {
  Fetched fetched;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &fetched.head);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
  if (timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  fetched.result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  // libcurl uses the list without copying it, so it can be freed only after the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return fetched;
}

TEST(HttpFixtureServer, ServesCannedResponsesAndRecordsRequests) {
  HttpFixtureServer server;
  server.serve("/song", Response::text(201, "hello").with_header("X-Extra", "1"));
  // Routes match on the path alone, so ?x=1 still reaches /song. The header sent twice must stay
  // two entries.
  Fetched fetched = fetch(server.url("/song?x=1"), {"Authorization: Bearer t", "X-Twice: a", "X-Twice: b"});
  EXPECT_EQ(fetched.result, CURLE_OK);
  EXPECT_EQ(fetched.status, 201);
  EXPECT_EQ(fetched.body, "hello");
  EXPECT_NE(fetched.head.find("HTTP/1.1 201 Created\r\n"), std::string::npos);
  EXPECT_NE(fetched.head.find("X-Extra: 1\r\n"), std::string::npos);

  // No wait is needed, because the server records a request before it answers. libcurl adds
  // headers of its own, so the checks look headers up by name.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/song?x=1");
  EXPECT_EQ(requests[0].path, "/song");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer t");
  EXPECT_EQ(requests[0].header_values("X-Twice"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(server.request_count("/song"), 1u);
}

TEST(HttpFixtureServer, AnswersUnknownPathsWith404OrTheFallback) {
  HttpFixtureServer server;
  EXPECT_EQ(fetch(server.url("/nothing")).status, 404);
  server.set_fallback([](const RecordedRequest& request) -> std::optional<Response> {
    if (request.path == "/dynamic") return Response::text(200, "made for " + request.path);
    // Passes the request on to the server's own 404.
    return std::nullopt;
  });
  EXPECT_EQ(fetch(server.url("/dynamic")).body, "made for /dynamic");
  EXPECT_EQ(fetch(server.url("/other")).status, 404);
}

TEST(HttpFixtureServer, FramesBodiesAsAsked) {
  HttpFixtureServer server;
  auto body = std::make_shared<const std::string>(std::string(100000, 'x'));
  Response chunked = Response::bytes(body);
  chunked.framing = Response::Framing::chunked;
  // 100000 bytes make 14 chunks of 7000 and a last one of 2000, which the client must join again.
  chunked.chunk_size = 7000;
  Response closing = Response::bytes(body);
  closing.framing = Response::Framing::close;
  Response custom = Response::text(404, "gone");
  custom.reason = "Nope";
  server.serve("/chunked", chunked);
  server.serve("/close", closing);
  server.serve("/custom", custom);

  Fetched by_chunks = fetch(server.url("/chunked"));
  EXPECT_EQ(by_chunks.body, *body);
  EXPECT_NE(by_chunks.head.find("Transfer-Encoding: chunked"), std::string::npos);
  Fetched by_close = fetch(server.url("/close"));
  // Without a length the connection's end marks the body's end, so CURLE_OK shows that the client
  // took it as complete.
  EXPECT_EQ(by_close.result, CURLE_OK);
  EXPECT_EQ(by_close.body, *body);
  EXPECT_NE(fetch(server.url("/custom")).head.find("HTTP/1.1 404 Nope\r\n"), std::string::npos);
}

TEST(HttpFixtureServer, RedirectsAcrossServers) {
  HttpFixtureServer first, second;
  second.serve("/there", Response::text(200, "arrived"));
  // The servers differ in port, so the Location has to be a full URL.
  first.serve("/here", Response::redirect(302, second.url("/there")));
  Fetched fetched = fetch(first.url("/here"), {}, true);
  EXPECT_EQ(fetched.body, "arrived");
  EXPECT_EQ(second.request_count("/there"), 1u);
}

TEST(HttpFixtureServer, CutsAndStallsBodies) {
  HttpFixtureServer server;
  auto body = std::make_shared<const std::string>(std::string(50000, 'y'));
  Response cut = Response::bytes(body);
  cut.cut_after = 20000;
  Response stalled = Response::bytes(body);
  stalled.stall_after = 10000;
  Response declared = Response::bytes(body);
  declared.declared_length = 60000;
  server.serve("/cut", cut);
  server.serve("/stalled", stalled);
  server.serve("/declared", declared);

  // Content-Length still says 50000, so an end after 20000 bytes is a partial file. With /declared
  // all 50000 bytes arrive, but 60000 were announced.
  Fetched cut_short = fetch(server.url("/cut"));
  EXPECT_EQ(cut_short.result, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut_short.body.size(), 20000u);
  EXPECT_EQ(fetch(server.url("/declared")).result, CURLE_PARTIAL_FILE);
  // The server holds the connection after 10000 bytes, so the client's 500 ms limit ends the
  // transfer, and its leaving frees the worker.
  Fetched held = fetch(server.url("/stalled"), {}, false, 500);
  EXPECT_EQ(held.result, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(held.body.size(), 10000u);
}

TEST(HttpFixtureServer, StopsWhileAConnectionIsHeld) {
  Response stalled = Response::text(200, "never sent in full");
  stalled.stall_after = 3;
  // Declared outside the block so that it is joined after the server is gone. Its fetch has no
  // time limit and relies on the destructor to end the connection.
  std::thread client;
  {
    HttpFixtureServer server;
    server.serve("/held", stalled);
    // The URL is built on this thread, so the client never touches the server object.
    client = std::thread([url = server.url("/held")] { fetch(url); });
    while (server.request_count("/held") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }  // the destructor ends the held connection instead of waiting for the client
  client.join();
}

}  // namespace
}  // namespace hym::testing
