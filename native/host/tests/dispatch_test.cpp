/*
 * Checks invoke_handler from outside: which names it takes, the exact text of argument errors, the
 * refusal of raw bytes, and that calls run concurrently. Commands answer on another thread, so the
 * tests hand in a responder that records the answer and then block on it. Call wraps this for JSON
 * payloads without an application handle; tests that need a bytes body or an application build the
 * Invocation themselves.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

#include "host/dispatch.h"
#include "platform/plugins/testing/plugin_test_host.h"

using namespace hym::platform;

namespace {

// Stores the answer under a mutex; wait blocks the test thread until the worker has answered. The
// first value of the pair is true for a resolve and false for a reject.
class Captured : public Responder {
 public:
  void resolve(Json v) override { set(true, std::move(v)); }
  void resolve_bytes(std::string b) override { set(true, Json(b)); }
  void reject(std::string m) override { set(false, Json(m)); }
  std::pair<bool, Json> wait() {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate covers an answer that came before wait was called, as well as spurious
    // wake-ups.
    cv_.wait(lock, [&] { return done_; });
    return {ok_, value_};
  }

 private:
  void set(bool ok, Json v) {
    std::lock_guard<std::mutex> lock(mu_);
    ok_ = ok;
    value_ = std::move(v);
    done_ = true;
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false, ok_ = false;
  Json value_;
};

// Invokes a command in the constructor. The responder is shared, so it outlives the moved
// invocation. Call wait only when taken is true, since invoke_handler never answers a call it does
// not take.
struct Call {
  std::shared_ptr<Captured> responder = std::make_shared<Captured>();
  bool taken = false;
  Call(const std::string& name, Json args) {
    Invocation inv;
    inv.command = name;
    inv.args = std::move(args);
    inv.responder = responder;
    taken = hym::host::invoke_handler(inv);
  }
};

}  // namespace

TEST(Dispatch, OnlyTheSixExactNamesAreTaken) {
  // Near misses: an empty name, a trailing space, other letter case, one letter short, one letter
  // too many and a plugin's command.
  for (const char* name : {"", "ensure_ffmpeg ", "Ensure_ffmpeg", "ENSURE_YT_DLP", "cloud_storage_hash_fil",
                           "cloud_storage_file_sizes", "plugin:sql|execute", "cloud_storage_download_to_filE"}) {
    EXPECT_FALSE(Call(name, Json::object()).taken) << '"' << name << '"';
  }
  // A taken call answers even without an application handle.
  for (const char* name : {"cloud_storage_hash_file", "cloud_storage_file_size", "cloud_storage_rename_file",
                           "cloud_storage_download_to_file"}) {
    Call c(name, Json::object());
    EXPECT_TRUE(c.taken) << name;
    // With no arguments the first one is missing, so the call is rejected before any file or
    // network work starts.
    EXPECT_FALSE(c.responder->wait().first) << name;
  }
}

TEST(Dispatch, ArgumentsAreReadInOrderWithTheHostsMessages) {
  struct Case {
    std::string cmd;
    Json args;
    std::string message;
  };
  // Each case stops at the argument its message is about. A null `headers` gets past its own read:
  // the fifth case fails at `onProgress`, which is read after it.
  const std::vector<Case> cases = {
      {"cloud_storage_hash_file", Json::object(),
       "invalid args `path` for command `cloud_storage_hash_file`: command cloud_storage_hash_file missing required "
       "key path"},
      {"cloud_storage_hash_file",
       {{"path", nullptr}},
       "invalid args `path` for command `cloud_storage_hash_file`: invalid type: null, expected a string"},
      // "from" is reported first; "to" is never looked at.
      {"cloud_storage_rename_file",
       {{"to", 3}},
       "invalid args `from` for command `cloud_storage_rename_file`: command cloud_storage_rename_file missing "
       "required key from"},
      {"cloud_storage_download_to_file",
       {{"url", "http://127.0.0.1:1/x"}, {"headers", nullptr}},
       "invalid args `destPath` for command `cloud_storage_download_to_file`: command cloud_storage_download_to_file "
       "missing required key destPath"},
      {"cloud_storage_download_to_file",
       {{"url", "http://127.0.0.1:1/x"}, {"destPath", "/tmp/x"}, {"headers", nullptr}},
       "invalid args `onProgress` for command `cloud_storage_download_to_file`: command cloud_storage_download_to_file "
       "missing required key onProgress"},
      {"cloud_storage_download_to_file",
       {{"url", "http://127.0.0.1:1/x"}, {"destPath", "/tmp/x"}, {"onProgress", "channel-7"}},
       "invalid channel value `channel-7`, expected a string in the `__CHANNEL__:ID` format"},
  };
  for (const auto& c : cases) {
    Call call(c.cmd, c.args);
    ASSERT_TRUE(call.taken);
    auto [ok, value] = call.responder->wait();
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, Json(c.message)) << c.args.dump();
  }
}

TEST(Dispatch, ABytesPayloadIsRefusedAtTheFirstArgument) {
  struct Case {
    std::string cmd, key;
  };
  for (const Case& c : std::vector<Case>{{"cloud_storage_hash_file", "path"},
                                         {"cloud_storage_file_size", "path"},
                                         {"cloud_storage_rename_file", "from"},
                                         {"cloud_storage_download_to_file", "url"}}) {
    Invocation inv;
    inv.command = c.cmd;
    // Usable JSON arguments are present too, so the refusal must come from the body alone.
    inv.args = {{"path", "/tmp/x"}, {"from", "/tmp/x"}, {"url", "http://127.0.0.1:1/"}};
    inv.body = std::make_shared<std::string>("raw bytes");
    auto responder = std::make_shared<Captured>();
    inv.responder = responder;
    ASSERT_TRUE(hym::host::invoke_handler(inv));
    auto [ok, value] = responder->wait();
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, Json("invalid args `" + c.key + "` for command `" + c.cmd + "`: command " + c.cmd +
                          " expected a value for key " + c.key + " but the IPC call used a bytes payload"));
  }
}

// The first call hashes a named pipe that nobody writes yet, so it waits inside the command;
// the second must answer meanwhile. Run one after the other, the second would never answer.
TEST(Dispatch, TwoCallsOfOneCommandRunSideBySide) {
  auto app = std::make_shared<hym::testing::TestApp>();
  const std::filesystem::path pipe = app->paths().app_local_data / "waiting.pipe";
  const std::filesystem::path file = app->paths().app_local_data / "abc.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::ofstream(file) << "abc";
  // The application handle supplies app_local_data as an allowed root, and both files lie in it.
  auto call = [&](const std::filesystem::path& path) {
    Invocation inv;
    inv.command = "cloud_storage_hash_file";
    inv.args = {{"path", path.string()}};
    auto responder = std::make_shared<hym::testing::RecordingResponder>(std::make_shared<hym::testing::Signal>());
    inv.responder = responder;
    inv.app = app;
    EXPECT_TRUE(hym::host::invoke_handler(inv));
    return responder;
  };
  // The expected hash of "abc" serves twice: the same three bytes arrive through the file and
  // through the pipe.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  auto waiting = call(pipe);
  auto second = call(file);
  const auto answer = second->wait();
  EXPECT_TRUE(answer.ok) << answer.message();
  EXPECT_EQ(answer.value, abc);
  // Still unanswered after the second call has finished, which shows that the second did not wait
  // for the first.
  EXPECT_FALSE(waiting->answered());
  std::ofstream(pipe) << "abc";  // opening the pipe's other end lets the first call go on
  EXPECT_EQ(waiting->wait().value, abc);
}
