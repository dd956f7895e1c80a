#include <fcntl.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/host/asset_server.h"

using namespace hym::platform;
namespace fs = std::filesystem;

namespace {

struct Answer {
  long status = 0;
  std::string body, headers;
};

// Runs the request, collecting the answer's status, headers and body.
void perform(CURL* c, Answer& a) {
  auto write = +[](char* p, size_t s, size_t n, void* u) {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, write);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.headers);
  curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
}

Answer get(const std::string& url, const std::string& range = "", bool head = false) {
  Answer a;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  if (!range.empty()) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  if (head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  perform(c, a);
  curl_easy_cleanup(c);
  return a;
}

// A POST of the binary transport with its headers; the body as given.
Answer post(const std::string& url, const std::string& body, std::vector<std::string> header_lines) {
  Answer a;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_slist* headers = nullptr;
  for (const auto& h : header_lines) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  perform(c, a);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return a;
}

std::string encode(const fs::path& p) {
  std::string out;
  for (unsigned char ch : p.string()) {
    if (isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.')
      out += static_cast<char>(ch);
    else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", ch);
      out += b;
    }
  }
  return out;
}

int port_of(const AssetServer& server) {
  const std::string origin = server.origin();
  return std::stoi(origin.substr(origin.rfind(':') + 1));
}

// A plain TCP connection to the server, for what curl will not send.
int connect_to(const AssetServer& server) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_of(server)));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What the server sends until its answer's head is whole or it closes the connection (it may
// hold the first bytes of the body).
std::string read_answer_head(int fd) {
  std::string got;
  char chunk[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// Sends the bytes on a new connection and reads the answer's head.
std::string send_and_read_head(const AssetServer& server, const std::string& bytes) {
  int fd = connect_to(server);
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer = read_answer_head(fd);
  ::close(fd);
  return answer;
}

class AssetServerTest : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("hym-assets-" + std::to_string(::getpid()));
  fs::path allowed = root / "data";
  fs::path outside = root / "desktop";
  std::unique_ptr<AssetServer> server;

  void SetUp() override {
    fs::create_directories(allowed / "audio");
    fs::create_directories(outside);
    std::ofstream(allowed / "audio" / "song one.mp3", std::ios::binary) << "0123456789";
    std::ofstream(outside / "secret.mp3") << "secret";
    fs::create_symlink(outside / "secret.mp3", allowed / "audio" / "link.mp3");
    server = std::make_unique<AssetServer>(
        [this](const fs::path& p) {
          auto rel = p.lexically_relative(allowed);
          return !rel.empty() && *rel.begin() != "..";
        },
        "app://localhost");
    server->start();
  }
  void TearDown() override {
    server->stop();
    fs::remove_all(root);
  }
  std::string url(const fs::path& p) { return server->base_url() + encode(p); }
};

}  // namespace

TEST_F(AssetServerTest, ServesFilesInScopeWithRangesAndTypes) {
  Answer whole = get(url(allowed / "audio" / "song one.mp3"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_NE(whole.headers.find("Content-Type: audio/mpeg"), std::string::npos);
  EXPECT_NE(whole.headers.find("Accept-Ranges: bytes"), std::string::npos);
  EXPECT_NE(whole.headers.find("Access-Control-Allow-Origin: app://localhost"), std::string::npos);

  struct Case {
    std::string range;
    long status;
    std::string body;
    std::string content_range;
  };
  const std::vector<Case> cases = {
      {"2-5", 206, "2345", "bytes 2-5/10"},
      {"7-", 206, "789", "bytes 7-9/10"},
      {"-3", 206, "789", "bytes 7-9/10"},
      {"5-100", 206, "56789", "bytes 5-9/10"},
      {"10-", 416, "", "bytes */10"},
      // Malformed: a sign, a second dash or no digits is no position at all.
      {"--5", 416, "", "bytes */10"},
      {"0--1", 416, "", "bytes */10"},
      {"+2-5", 416, "", "bytes */10"},
      {"2-+5", 416, "", "bytes */10"},
      {"-0", 416, "", "bytes */10"},
      {"a-", 416, "", "bytes */10"},
      {"-", 416, "", "bytes */10"},
      {"99999999999999999999999-", 416, "", "bytes */10"},
  };
  for (const auto& c : cases) {
    Answer a = get(url(allowed / "audio" / "song one.mp3"), c.range);
    EXPECT_EQ(a.status, c.status) << c.range;
    EXPECT_EQ(a.body, c.body) << c.range;
    EXPECT_NE(a.headers.find("Content-Range: " + c.content_range), std::string::npos) << c.range << a.headers;
  }
  Answer head = get(url(allowed / "audio" / "song one.mp3"), "", true);
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.headers.find("Content-Length: 10"), std::string::npos);
}

TEST_F(AssetServerTest, RefusesWhatTheScopeDoesNotAdmitAndAddressesWithoutTheToken) {
  const std::string origin = server->origin();
  EXPECT_EQ(get(url(outside / "secret.mp3")).status, 403);
  EXPECT_EQ(get(url(allowed / "audio" / "link.mp3")).status, 403);  // a link pointing outside
  EXPECT_EQ(get(server->base_url() + encode(allowed) + "/audio/../../desktop/secret.mp3").status, 403);
  EXPECT_EQ(get(server->base_url() + encode(allowed) + "/audio/%2e%2e/%2e%2e/desktop/secret.mp3").status, 403);
  EXPECT_EQ(get(origin + "/" + encode(allowed / "audio" / "song one.mp3")).status, 404);  // no token
  EXPECT_EQ(get(origin + "/wrongtoken" + encode(allowed / "audio" / "song one.mp3")).status, 404);
  EXPECT_EQ(get(url(allowed / "audio" / "missing.mp3")).status, 404);
  EXPECT_EQ(get(server->base_url() + "/%zz").status, 404);
}

// Calls of the binary transport reach the handler with their headers and body, and its answer
// goes back; without the server's token, or with a body over the bound, no call is made.
TEST_F(AssetServerTest, CarriesBinaryCallsToItsHandler) {
  server->stop();
  std::vector<BinaryCall> calls;
  std::vector<std::string> bodies;
  server = std::make_unique<AssetServer>([](const fs::path&) { return false; }, "app://localhost");
  server->set_ipc_handler(
      [&](BinaryCall call, std::shared_ptr<BinaryReply> reply) {
        bodies.push_back(call.read_body());
        calls.push_back(std::move(call));
        reply->send(200, "application/octet-stream", "answer:" + bodies.back());
      },
      "t0k");
  server->start();
  const std::string bytes(
      "\0\x01"
      "binary\xff",
      9);
  const std::vector<std::string> headers = {"Origin: app://localhost", "X-Hym-Token: t0k", "X-Hym-Args: %7B%7D"};

  Answer a = post(server->base_url() + "/__ipc__/plugin%3Afs%7Cwrite_file", bytes, headers);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "answer:" + bytes);
  EXPECT_NE(a.headers.find("Access-Control-Allow-Origin: app://localhost"), std::string::npos);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, "/__ipc__/plugin%3Afs%7Cwrite_file");
  EXPECT_EQ(calls[0].token, "t0k");
  EXPECT_EQ(calls[0].args, "%7B%7D");
  EXPECT_EQ(calls[0].page_url, "app://localhost");
  EXPECT_EQ(bodies[0], bytes);

  EXPECT_EQ(post(server->origin() + "/__ipc__/plugin%3Afs%7Cwrite_file", bytes, headers).status, 404);
  EXPECT_EQ(post(server->origin() + "/wrong/__ipc__/plugin%3Afs%7Cwrite_file", bytes, headers).status, 404);
  auto too_large = headers;
  too_large.push_back("Content-Length: " + std::to_string(AssetServer::kMaxIpcBody + 1));
  EXPECT_EQ(post(server->base_url() + "/__ipc__/x", "", too_large).status, 413);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(AssetServerTest, AnswersABinaryCallWithAFileSentAsItIsRead) {
  server->stop();
  const fs::path file = allowed / "large.bin";
  std::string bytes(1024 * 1024 + 4321, '\0');  // several chunks, the last one short
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  std::ofstream(file, std::ios::binary) << bytes;
  server = std::make_unique<AssetServer>([](const fs::path&) { return false; }, "app://localhost");
  server->set_ipc_handler(
      [&](BinaryCall, std::shared_ptr<BinaryReply> reply) {
        reply->send_file("application/octet-stream", std::make_shared<OpenFile>(::open(file.c_str(), O_RDONLY)));
      },
      "t");
  server->start();
  const std::vector<std::string> headers = {"Origin: app://localhost", "X-Hym-Token: t", "X-Hym-Args: %7B%7D"};
  for (int round = 0; round < 2; ++round) {  // the connection's file is closed after each answer
    Answer a = post(server->base_url() + "/__ipc__/plugin%3Afs%7Cread_file", "", headers);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.headers.find("Content-Length: " + std::to_string(bytes.size())), std::string::npos);
    EXPECT_TRUE(a.body == bytes) << a.body.size() << " bytes";
  }
}

// Open connections, idle or mid-request, hold no thread past stop(): it closes them and returns.
TEST_F(AssetServerTest, StopClosesOpenConnectionsAndJoinsItsThreads) {
  std::vector<int> clients;
  for (int i = 0; i < 20; ++i) {  // more than the workers: some wait in the queue
    int fd = connect_to(*server);
    ASSERT_GE(fd, 0);
    if (i % 2) ::send(fd, "GET /", 5, 0);  // a request that never ends
    clients.push_back(fd);
  }
  ::usleep(100 * 1000);
  server->stop();  // a worker left in a read would hold this call (and the test) until its time-out
  for (int fd : clients) {
    char byte;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0);  // closed by the server
    ::close(fd);
  }
}

// Any local program can reach the port. Clients that never finish a request head hold no
// worker: the page's media request is answered while a hundred of them wait.
TEST_F(AssetServerTest, SlowClientsWithoutTheTokenDoNotStarveThePage) {
  std::vector<int> slow;
  for (int i = 0; i < 100; ++i) {
    int fd = connect_to(*server);
    ASSERT_GE(fd, 0);
    ::send(fd, "GET / HTTP/1.1\r\nX-A: ", 21, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  for (int round = 0; round < 3; ++round) {
    Answer a = get(url(allowed / "audio" / "song one.mp3"), "2-5");
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.body, "2345");
  }
  // A stream of new connections meanwhile (each closed again after a while) does not stop the
  // page's own.
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    std::deque<int> open;
    while (flooding) {
      int fd = connect_to(*server);
      if (fd >= 0) open.push_back(fd);
      if (open.size() > 60) {
        ::close(open.front());
        open.pop_front();
      }
    }
    for (int fd : open) ::close(fd);
  });
  for (int round = 0; round < 20; ++round) {
    Answer a = get(url(allowed / "audio" / "song one.mp3"), "2-5");
    EXPECT_EQ(a.status, 206) << round;
  }
  flooding = false;
  flood.join();
  for (int fd : slow) ::close(fd);
}

// True once the server has closed the connection; false while it is open.
bool closed_by_server(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class AssetServerLimitsTest : public AssetServerTest {
 protected:
  void SetUp() override {
    AssetServerTest::SetUp();
    server->stop();
    HttpLimits limits;
    limits.head_time = std::chrono::milliseconds(300);
    server = std::make_unique<AssetServer>([](const fs::path&) { return true; }, "app://localhost", limits);
    server->start();
  }
};

// The time for a request head counts from its start, not from its last byte.
TEST_F(AssetServerLimitsTest, AHeadThatTricklesInIsCutOffAtItsDeadline) {
  int fd = connect_to(*server);
  ASSERT_GE(fd, 0);
  bool closed = false;
  // One byte every 20 ms, for up to a minute: a time-out per byte would never fire.
  for (int i = 0; i < 3000 && !closed; ++i) {
    closed = ::send(fd, "G", 1, MSG_NOSIGNAL) != 1 || closed_by_server(fd);
    ::usleep(20 * 1000);
  }
  EXPECT_TRUE(closed);
  ::close(fd);
}

// Between requests, a connection that showed the token may idle as keep-alive connections do;
// one that never did has only the time of one request head, and is then closed.
TEST_F(AssetServerLimitsTest, OnlyThePagesConnectionsMayIdleBetweenRequests) {
  const std::string page_request =
      "GET /" + server->token() + encode(allowed / "audio" / "song one.mp3") + " HTTP/1.1\r\nHost: x\r\n\r\n";
  int page = connect_to(*server);
  ASSERT_GE(page, 0);
  for (int round = 0; round < 2; ++round) {
    ::send(page, page_request.data(), page_request.size(), MSG_NOSIGNAL);
    const std::string answer = read_answer_head(page);
    ASSERT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << round;
    // The rest of the file's 10 bytes, past those that came with the head.
    std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    char rest[10];
    if (body.size() < 10) {
      ASSERT_EQ(::recv(page, rest, 10 - body.size(), MSG_WAITALL), static_cast<ssize_t>(10 - body.size()));
      body.append(rest, 10 - body.size());
    }
    EXPECT_EQ(body, "0123456789");
    if (round == 0) ::usleep(900 * 1000);  // idles for three times a head's time
  }
  ::close(page);

  int stranger = connect_to(*server);
  ASSERT_GE(stranger, 0);
  const std::string stranger_request = "GET /no-token HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(stranger, stranger_request.data(), stranger_request.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_answer_head(stranger).substr(0, 12), "HTTP/1.1 404");
  EXPECT_EQ(read_answer_head(stranger), "");  // closed by the server
  ::close(stranger);
}

class BinaryTransportTest : public AssetServerTest {
 protected:
  int calls = 0;
  void SetUp() override {
    AssetServerTest::SetUp();
    server->stop();
    server = std::make_unique<AssetServer>([](const fs::path&) { return false; }, "app://localhost");
    server->set_ipc_handler(
        [this](BinaryCall call, std::shared_ptr<BinaryReply> reply) {
          ++calls;
          reply->send(200, "application/octet-stream", call.read_body());
        },
        "right-token");
    server->start();
  }
  std::string call_path() const { return "/" + server->token() + "/__ipc__/plugin%3Afs%7Cwrite_file"; }
};

// Without the IPC token the call is refused from its head alone: a declared gigabyte is never
// waited for, read or reserved.
TEST_F(BinaryTransportTest, RefusesACallWithoutTheTokenBeforeReadingItsBody) {
  for (const char* token_line : {"X-Hym-Token: wrong-token\r\n", "X-Hym-Token: \r\n", ""}) {
    const std::string head = "POST " + call_path() + " HTTP/1.1\r\nHost: x\r\nOrigin: app://localhost\r\n" +
                             token_line + "Content-Length: 1073741824\r\n\r\n";
    EXPECT_EQ(send_and_read_head(*server, head + "the first bytes").substr(0, 12), "HTTP/1.1 403") << token_line;
  }
  EXPECT_EQ(calls, 0);
}

// Two Content-Length headers leave open where the body ends: the request is refused, never
// waited on.
TEST_F(BinaryTransportTest, AnswersARequestWithTwoContentLengths400) {
  const std::string lengths = "Content-Length: 5\r\nContent-Length: 50\r\n";
  const std::string requests[] = {
      "POST " + call_path() + " HTTP/1.1\r\nHost: x\r\nX-Hym-Token: right-token\r\n" + lengths + "\r\nhello",
      "GET /" + server->token() + "/x.mp3 HTTP/1.1\r\nHost: x\r\n" + lengths + "\r\nhello",
  };
  for (const auto& request : requests) {
    EXPECT_EQ(send_and_read_head(*server, request).substr(0, 12), "HTTP/1.1 400") << request;
  }
  EXPECT_EQ(calls, 0);
}
