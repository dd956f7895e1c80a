// The generic host over a stand-in web view: both transports keep channel messages before the
// call's answer, run asynchronous handlers on the UI thread, and refuse foreign callers; the
// app scheme's pages carry their policy and a fresh nonce.
#include "platform/host/host.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/core/args.h"
#include "testing/manual_backend.h"

namespace hym::platform {
namespace {

namespace fs = std::filesystem;

// The manual web view, recording the scripts it is given.
class FakeBackend : public testing::ManualBackend {
 public:
  // The first word of an entry tells scripts from answers; log_until_answer relies on it.
  void evaluate_script(const std::string& script) override { record("script " + script); }
  void record(std::string line) {
    std::lock_guard<std::mutex> lock(log_mutex);
    log.push_back(std::move(line));
  }

  std::mutex log_mutex;
  std::vector<std::string> log;
};

// Writes answers to the same log as the scripts, so the order of the entries shows which reached
// the page first.
class LoggedScriptReply : public ScriptReply {
 public:
  explicit LoggedScriptReply(FakeBackend& b) : backend_(b) {}
  void send(const std::string& text) override { backend_.record("reply " + text); }

 private:
  FakeBackend& backend_;
};

class LoggedBinaryReply : public BinaryReply {
 public:
  explicit LoggedBinaryReply(FakeBackend& b) : backend_(b) {}
  void send(int status, const std::string& type, std::string body) override {
    backend_.record("binary " + std::to_string(status) + " " + type + " " + body);
  }
  // Records only the type; the file itself is neither read nor kept.
  void send_file(const std::string& type, std::shared_ptr<OpenFile>) override {
    backend_.record("binary file " + type);
  }

 private:
  FakeBackend& backend_;
};

// "progress" sends three messages on its channel from another thread, then answers.
class ProbePlugin : public Plugin {
 public:
  ProbePlugin() : Plugin("probe") {
    on_async("progress", [this](Invocation inv) {
      // Noted in the handler itself, not in the thread it starts, so the tests can compare it with
      // the UI thread.
      handler_thread = std::this_thread::get_id();
      // The channel has to be taken out of inv before the capture below moves inv away.
      auto channel = arg_channel(inv, "onEvent");
      std::thread([channel, inv = std::move(inv)] {
        for (int i = 1; i <= 3; ++i) channel->send(i);
        inv.responder->resolve("done");
      }).detach();
    });
  }
  std::thread::id handler_thread;
};

std::string brotli(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  // Goes in as the capacity of the buffer and comes back as the number of bytes written, to which
  // out is then cut.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                        &size, reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// One start page in the table, whose style tag takes the nonce.
const std::string kPage = "<html><style nonce=\"__HYM_STYLE_NONCE__\"></style></html>";
// Must stay defined above kEntries, which stores a raw pointer into this string and its size;
// changing the string later would leave that entry stale.
const std::string kPacked = brotli(kPage);
const AssetEntry kEntries[] = {
    {"/index.html", 11, reinterpret_cast<const std::uint8_t*>(kPacked.data()), kPacked.size()}};
const std::uint32_t kDisplacements[][2] = {{0, 0}};
// The policy test expects this hash at the end of script-src.
const char* const kGlobalHashes[] = {"'sha256-abc'"};
const EmbeddedAssetsData kAssets = {{0, kDisplacements, 1, kEntries, 1}, kGlobalHashes, 1, 0, nullptr, 0, nullptr, 0};

AppContext probe_context() {
  AppConfig config;
  config.product_name = "Probe";
  config.version = "1.0.0";
  config.identifier = "org.example.host-probe";
  config.windows = {WindowConfig{}};
  config.security.csp = "default-src 'self'; media-src {asset-origin}; script-src 'self' 'unsafe-inline'";
  CapabilityTable capability;
  // The one command granted. "plugin:other|x" has no entry, so the refusal test gets the ACL's
  // answer for it.
  capability.granted["plugin:probe|progress"] = {{{"main"}, {}, true, std::nullopt}};
  // Static, so the array still exists after this function returns, whether the context copies it
  // or points to it.
  static const std::uint8_t icon[kWindowIconBytes] = {};
  return AppContext{std::move(config),
                    PackageInfo{"Probe", SemVer::parse("1.0.0"), "", "", "probe"},
                    EmbeddedAssets(&kAssets),
                    icon,
                    PermissionAuthority(std::move(capability)),
                    ""};
}

// Each test gets a new Host over a FakeBackend. A test hands the host a call, log_until_answer
// runs the loop on the test's own thread until the answer is logged, and delivered decodes the
// scripts that came before it.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "hym-host-XXXXXX").string();
    // mkdtemp writes the real name over the X's in tmpl, so root is set only afterwards. HOME then
    // points there before the Host is built.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    ::setenv("HOME", root.c_str(), 1);
    auto fake = std::make_unique<FakeBackend>();
    // Ownership moves to the host below; this plain pointer is for use only while the host exists.
    backend = fake.get();
    HostBuilder builder;
    builder.plugins = {probe};
    host = std::make_shared<Host>(probe_context(), std::move(builder), HostOptions{}, std::move(fake));
  }
  void TearDown() override {
    // The host is let go before the directory that HOME names is removed.
    host.reset();
    fs::remove_all(root);
  }
  // Waits until the newest entry is not a script, which makes it the answer. The log must be
  // cleared before each call, or the previous answer would end the wait at once.
  std::vector<std::string> log_until_answer() {
    backend->pump([&] {
      std::lock_guard<std::mutex> lock(backend->log_mutex);
      return !backend->log.empty() && backend->log.back().rfind("script", 0) != 0;
    });
    std::lock_guard<std::mutex> lock(backend->log_mutex);
    return backend->log;
  }
  // The channel messages delivered in the scripts before the answer, in order.
  static std::vector<int> delivered(const std::vector<std::string>& log) {
    std::vector<int> values;
    // Stops one short of the end to leave out the answer; written as i + 1 so that an empty log
    // does not wrap below zero.
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
      EXPECT_EQ(log[i].rfind("script ", 0), 0u) << log[i];
      const std::string prefix = "script window.__HYM_IPC__&&window.__HYM_IPC__.deliver(";
      // Cuts off the prefix and the closing parenthesis, leaving the JSON array:
      // deliver([{"v":1},{"v":2}]) yields 1 and 2. How the messages are split over scripts depends
      // on timing, so the values are gathered into one list.
      for (const Json& m : Json::parse(log[i].substr(prefix.size(), log[i].size() - prefix.size() - 1))) {
        values.push_back(m["v"].get<int>());
      }
    }
    return values;
  }

  fs::path root;
  std::shared_ptr<ProbePlugin> probe = std::make_shared<ProbePlugin>();
  FakeBackend* backend = nullptr;
  std::shared_ptr<Host> host;
  const std::string page = "app://localhost/index.html";
};

TEST_F(HostTest, ScriptTransportDeliversChannelMessagesBeforeTheAnswer) {
  // The probe sends from a second thread, so the interleaving can differ from run to run;
  // repeating gives a wrong order more chances to show.
  for (int round = 0; round < 20; ++round) {
    backend->log.clear();
    host->receive_message(R"({"cmd":"plugin:probe|progress","args":{"onEvent":"__CHANNEL__:7"}})", page,
                          std::make_shared<LoggedScriptReply>(*backend));
    const auto log = log_until_answer();
    EXPECT_EQ(log.back(), R"(reply {"ok":true,"v":"done"})");
    EXPECT_EQ(delivered(log), (std::vector<int>{1, 2, 3}));
    // pump runs the loop on this thread, which is therefore the UI thread.
    EXPECT_EQ(probe->handler_thread, std::this_thread::get_id());
  }
}

TEST_F(HostTest, BinaryTransportDeliversChannelMessagesBeforeTheAnswerAndRunsHandlersOnTheUiThread) {
  for (int round = 0; round < 20; ++round) {
    backend->log.clear();
    BinaryCall call;
    // %3A is a colon and %7C a bar, so the path names plugin:probe|progress. The args below decode
    // to {"onEvent":"__CHANNEL__:7"}, the same as in the script test.
    call.path = "/__ipc__/plugin%3Aprobe%7Cprogress";
    call.token = host->ipc_token();
    call.args = "%7B%22onEvent%22%3A%22__CHANNEL__%3A7%22%7D";
    call.page_url = page;
    call.read_body = [] { return std::string("body"); };
    // Reset to the ID of no thread, so a value left from the round before cannot satisfy the check
    // below.
    probe->handler_thread = {};
    host->receive_binary_call(std::move(call), std::make_shared<LoggedBinaryReply>(*backend));
    const auto log = log_until_answer();
    // On this transport the answer is the bare JSON value beside a status, without the ok and v
    // wrapper of the script replies.
    EXPECT_EQ(log.back(), R"(binary 200 application/json "done")");
    EXPECT_EQ(delivered(log), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(probe->handler_thread, std::this_thread::get_id());
  }
}

TEST_F(HostTest, ForeignCallersAndBadMessagesAreRefused) {
  const std::string refusal = R"({"ok":false,"v":"IPC calls are only accepted from the application's own pages"})";
  // The second address begins with the text of the application's origin, so comparing prefixes
  // alone would let it in. In the last case 47 characters surround the run of x's, which gives
  // 16777216 - 46 + 47 = 16777217 bytes.
  struct Case {
    std::string text, url, answer;
  } cases[] = {
      {R"({"cmd":"plugin:probe|progress"})", "https://evil.test/", refusal},
      {R"({"cmd":"plugin:probe|progress"})", "app://localhost.evil.test/", refusal},
      {R"({"cmd":"plugin:probe|progress"})", "", refusal},
      {"not json", page, R"({"ok":false,"v":"invalid IPC message"})"},
      {R"({"cmd":7})", page, R"({"ok":false,"v":"invalid IPC message"})"},
      {R"({"cmd":"plugin:other|x"})", page, R"({"ok":false,"v":"Command plugin:other|x not allowed by ACL"})"},
      // One byte over the bound, however well formed: refused before it is parsed.
      {R"({"cmd":"plugin:probe|progress","args":{"s":")" + std::string(Host::kMaxIpcMessage - 46, 'x') + R"("}})", page,
       R"({"ok":false,"v":"IPC message too large: 16777217 bytes, the limit is 16777216"})"},
  };
  for (const Case& c : cases) {
    backend->log.clear();
    host->receive_message(c.text, c.url, std::make_shared<LoggedScriptReply>(*backend));
    EXPECT_EQ(log_until_answer().back(), "reply " + c.answer) << c.text << " from " << c.url;
  }
  // An empty token, a wrong one, and the right one with a character added, which a comparison over
  // only the real token's length would accept.
  for (const std::string& token : {std::string(), std::string("0123"), host->ipc_token() + "0"}) {
    backend->log.clear();
    // The body reader is null: calling it would throw, so the refusal has to come without reading
    // the body.
    BinaryCall call{"/__ipc__/plugin%3Aprobe%7Cprogress", token, "", page, nullptr};
    host->receive_binary_call(std::move(call), std::make_shared<LoggedBinaryReply>(*backend));
    EXPECT_EQ(log_until_answer().back(),
              "binary 400 application/json \"IPC calls are only accepted from the application's own pages\"");
  }
}

TEST_F(HostTest, PagesCarryTheirPolicyAndAFreshNonce) {
  // The table holds only "/index.html", so "/" has to lead to that same page.
  auto first = host->serve_page("/");
  auto second = host->serve_page("/index.html");
  // Stops the test here if either page is absent, as the lines below dereference both.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->content_type, "text/html");
  ASSERT_EQ(first->headers.size(), 2u);
  EXPECT_EQ(first->headers[0].first, "Content-Security-Policy");
  // Before the asset server runs its origin is empty; the placeholder never reaches the page.
  EXPECT_EQ(first->headers[0].second, "default-src 'self'; media-src ; script-src 'self' 'unsafe-inline' 'sha256-abc'");
  EXPECT_EQ(first->body.find("__HYM_STYLE_NONCE__"), std::string::npos);
  EXPECT_NE(first->body, second->body);  // a nonce of each page load
  // The placeholder's 19 characters give way to a nonce of 32, so the 56 characters of kPage
  // become 69; any other change to the unpacked page's length would show here.
  EXPECT_EQ(first->body.size(), kPage.size() - std::string("__HYM_STYLE_NONCE__").size() + 32);
}

}  // namespace
}  // namespace hym::platform
