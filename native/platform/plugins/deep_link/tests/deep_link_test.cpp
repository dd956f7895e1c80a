/*
 * Runs both sides of the hand-over in one process: the plugin's listener as the running instance,
 * and deep_link_handoff as the second start. The two meet through a socket whose path comes from
 * the environment and the test identifier, so the fixture points the environment into the test
 * application's own folder before a plugin is set up. The tests cover filtering, delivery to the
 * page, recovery from a leftover socket, and registration of the scheme.
 */
#include "platform/plugins/deep_link/deep_link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/plugins/testing/plugin_test_host.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

using testing::TestApp;
namespace fs = std::filesystem;

const Json kConfig = {{"desktop", {{"schemes", {"hymnarion"}}}}};

// A second start of the program, as the operating system runs it.
bool second_start(std::vector<std::string> args) {
  // The hand-over skips the first argument as the program's name, so one has to be there.
  args.insert(args.begin(), "hymnarion");
  std::vector<char*> argv;
  // These pointers lead into args, which must not change until the call has returned.
  for (auto& a : args) argv.push_back(a.data());
  return deep_link_handoff(static_cast<int>(argv.size()), argv.data(), testing::test_context().config.identifier,
                           {"hymnarion"});
}

// Gives each test its own runtime and data folders, so neither a real instance nor the user's
// desktop entries are touched.
class DeepLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", (app->root() / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (app->root() / "share").c_str(), 1);
    // Binding a socket does not create its folder. The data folder is left out on purpose, since
    // writing the entry creates it.
    fs::create_directories(app->root() / "run");
  }
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();

  // Keeps just the payloads of the deep-link event; each payload is the list from one hand-over.
  std::vector<Json> delivered() {
    std::vector<Json> out;
    for (auto& [name, payload] : app->events()) {
      if (name == "deep-link://new-url") out.push_back(payload);
    }
    return out;
  }
};

TEST(DeepLinkUrls, OnlyAddressesOfTheSchemeCount) {
  // The last three fail for different reasons: the scheme is compared whole, so "hymnarionx" is
  // another one; ":" has an empty scheme; "hymnarion" has no colon.
  std::vector<std::string> args = {"--flag",
                                   "hymnarion://oauth-success?org_id=abc",
                                   "https://x.example/",
                                   "HYMNARION:other",
                                   "hymnarionx://no",
                                   ":",
                                   "hymnarion"};
  EXPECT_EQ(deep_link_urls(args, {"hymnarion"}),
            (std::vector<std::string>{"hymnarion://oauth-success?org_id=abc", "HYMNARION:other"}));
}

TEST_F(DeepLinkTest, ASecondStartHandsExactlyItsAddressToTheRunningPage) {
  auto plugin = make_deep_link_plugin(kConfig);
  plugin->setup(app);
  EXPECT_EQ(app->call_wait(*plugin, "get_current", Json::object()).value, nullptr);

  EXPECT_TRUE(second_start({"hymnarion://oauth-success?org_id=abc"}));
  ASSERT_TRUE(app->wait_events([](const auto& e) { return !e.empty(); }));
  EXPECT_EQ(delivered(), std::vector<Json>{Json::array({"hymnarion://oauth-success?org_id=abc"})});
  // The hand-over also replaces the stored list, so a page that asks later gets the same address.
  EXPECT_EQ(app->call_wait(*plugin, "get_current", Json::object()).value,
            Json::array({"hymnarion://oauth-success?org_id=abc"}));

  // Another scheme never reaches the page: the start goes on as a start of its own.
  EXPECT_FALSE(second_start({"https://oauth-success.example/?org_id=abc"}));
  // Without an address nothing is sent, so the result is false although an instance listens.
  EXPECT_FALSE(second_start({}));
  EXPECT_TRUE(second_start({"hymnarion://oauth-success?org_id=def"}));
  ASSERT_TRUE(app->wait_events([](const auto& e) { return e.size() >= 2; }));
  EXPECT_EQ(delivered().size(), 2u);
  EXPECT_EQ(delivered().back(), Json::array({"hymnarion://oauth-success?org_id=def"}));
}

TEST_F(DeepLinkTest, StartArgumentsCountAndAStaleSocketIsReplaced) {
  // No instance listens: the start keeps its address for itself.
  EXPECT_FALSE(second_start({"hymnarion://oauth-success?org_id=first"}));

  // A socket file left by an instance that crashed.
  fs::path socket_path = deep_link_socket_path(app->context().config.identifier);
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path.c_str());
    // Bound but never listening: closing the descriptor leaves the file behind, and connecting to
    // it is refused, just as after a crash.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  auto plugin = make_deep_link_plugin(kConfig);
  plugin->setup(app);
  // The failed hand-over above still stored its arguments, and setup takes the address from them.
  EXPECT_EQ(app->call_wait(*plugin, "get_current", Json::object()).value,
            Json::array({"hymnarion://oauth-success?org_id=first"}));
  EXPECT_TRUE(second_start({"hymnarion://oauth-success?org_id=abc"}));
}

TEST_F(DeepLinkTest, RegistersTheSchemeWithADesktopEntryAndStartsWhenItCannot) {
  auto plugin = make_deep_link_plugin(kConfig);
  plugin->setup(app);
  // The entry is written beside start-up.
  std::string entry;
  // Waits at most 500 times 10 ms, about 5 seconds, and ends as soon as the MimeType key, the last
  // one written, appears.
  for (int i = 0; i < 500 && entry.find("MimeType=") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(deep_link_desktop_entry_path(app->context().config.identifier));
    entry.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/hymnarion;\n"), std::string::npos) << entry;
  // The program's closing quote comes before %u: the placeholder must stay outside the quotes to
  // be replaced by the address.
  EXPECT_NE(entry.find("\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Name=Test Host\n"), std::string::npos) << entry;

  // A file where the applications folder should be: no entry, no failure.
  auto other = std::make_shared<TestApp>();
  fs::path blocked = other->root() / "blocked";
  std::ofstream(blocked) << "x";
  ::setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", other->root().c_str(), 1);
  auto second = make_deep_link_plugin(kConfig);
  // The folder cannot be created below a regular file, but that fails in the background task,
  // which only logs it.
  EXPECT_NO_THROW(second->setup(other));
}

}  // namespace
}  // namespace hym::platform
