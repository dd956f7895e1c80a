/*
 * Checks endpoint parsing directly, and the client by what reaches a local HTTP receiver. The
 * client tests share one path: init with the receiver's address, make calls, then close or flush
 * so that queued work is sent, and wait for the expected number of requests before reading them.
 * parse_envelope then splits each body into a header and items that are compared as JSON or as raw
 * bytes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/crash/client.h"
#include "platform/crash/dsn.h"
#include "support/http_receiver.h"

namespace hym::crash {
namespace {

using nlohmann::json;
using testing::HttpReceiver;
using testing::parse_envelope;
using testing::receiver_dsn;
using testing::test_key;

ClientOptions test_options() {
  // The expected values below repeat this release: whole in sessions and events, and the part
  // after the @ in the client name of the auth header.
  ClientOptions o;
  o.release = "hymnarion-desktop@0.20.2";
  return o;
}

TEST(CrashDsn, AcceptsEndpointsOfTheServiceForm) {
  struct Case {
    std::string dsn, envelope_url;
  };
  // The key leaves the URL and the project number moves into the path: host ingest.example.io:8443
  // with project 12 gives /api/12/envelope/ on that host and port, and a trailing slash is
  // dropped. The plain http cases are all loopback hosts.
  const Case cases[] = {
      {"https://" + test_key + "@o1.ingest.example.io/4507", "https://o1.ingest.example.io/api/4507/envelope/"},
      {"https://" + test_key + "@ingest.example.io:8443/12/", "https://ingest.example.io:8443/api/12/envelope/"},
      {"http://" + test_key + "@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/envelope/"},
      {"http://" + test_key + "@localhost/7", "http://localhost/api/7/envelope/"},
      {"http://" + test_key + "@[::1]:9000/7", "http://[::1]:9000/api/7/envelope/"},
  };
  for (const auto& c : cases) {
    auto dsn = Dsn::parse(c.dsn);
    // Must be an ASSERT, since the next lines dereference the result.
    ASSERT_TRUE(dsn) << c.dsn;
    EXPECT_EQ(dsn->envelope_url(), c.envelope_url);
    EXPECT_EQ(dsn->public_key, test_key);
  }
  EXPECT_EQ(Dsn::parse(cases[0].dsn)->auth_header("c/1"),
            "Sentry sentry_version=7, sentry_key=" + test_key + ", sentry_client=c/1");
}

TEST(CrashDsn, MalformedEndpointStopsInitWithTheMessage) {
  // Nearly every entry breaks one rule of an otherwise valid endpoint, so an accepted one points
  // at the check that let it through. Port 99999, for example, exceeds the 65535 limit.
  const std::string cases[] = {
      "not a dsn",
      "https://ingest.example.io/4507",                                // no key
      "https://0123456789ABCDEF0123456789ABCDEF@ingest.example.io/1",  // upper case
      "https://0123456789abcdef0123456789abcde@ingest.example.io/1",   // 31 digits
      "https://" + test_key + "@ingest.example.io/",                   // no project
      "https://" + test_key + "@ingest.example.io/abc",                // project not a number
      "https://" + test_key + "@ingest.example.io/prefix/12",          // extra path
      "https://" + test_key + "@/12",                                  // no host
      "https://" + test_key + "@host name/12",
      "https://" + test_key + "@ingest.example.io:99999/12",
      "https://" + test_key + "@ingest.example.io:/12",
      "https://" + test_key + "@[::1/12",
      "ftp://" + test_key + "@ingest.example.io/12",
      "http://" + test_key + "@ingest.example.io/12",  // clear text beyond loopback
  };
  for (const auto& dsn : cases) {
    try {
      Client::init(dsn, test_options());
      ADD_FAILURE() << "accepted " << dsn;
    } catch (const std::invalid_argument& e) {
      // An exact match: the message is the same for every case and repeats no part of the
      // endpoint.
      EXPECT_STREQ(e.what(), "invalid value for DSN") << dsn;
    }
  }
}

TEST(CrashClient, EmptyEndpointGivesADisabledClientThatAcceptsEveryCall) {
  auto client = Client::init("", test_options());
  EXPECT_FALSE(client->enabled());
  // These calls have no expectations of their own; the test passes when none of them throws, even
  // for a dump file that does not exist.
  client->send_envelope("{}\n");
  client->add_breadcrumb({{"message", "x"}});
  client->set_tag("k", "v");
  client->capture_minidump("/nonexistent.dmp");
  client->flush(std::chrono::seconds(1));
  client->close();
}

TEST(CrashClient, StartsASessionAndSendsEnvelopesToTheEndpoint) {
  // Declared before the client, so it is destroyed after it and still listens while the client
  // shuts down.
  HttpReceiver receiver;
  auto client = Client::init(receiver_dsn(receiver), test_options());
  ASSERT_TRUE(client->enabled());
  // The length of 2 is the size of the payload {} on the last line.
  const std::string from_page = "{\"event_id\":\"abc\"}\n{\"type\":\"event\",\"length\":2}\n{}\n";
  client->send_envelope(from_page);
  client->close();
  // Session start, the page's envelope and the session end that close() brings. The indexes below
  // rely on this order of arrival.
  ASSERT_TRUE(receiver.wait_for(3));
  auto requests = receiver.requests();

  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/42/envelope/");
    EXPECT_EQ(r.headers.at("content-type"), "application/x-sentry-envelope");
    EXPECT_EQ(r.headers.at("x-sentry-auth"),
              "Sentry sentry_version=7, sentry_key=" + test_key + ", sentry_client=hymnarion.native/0.20.2");
  }
  auto opened = parse_envelope(requests[0].body);
  ASSERT_EQ(opened.items.size(), 1u);
  EXPECT_EQ(json::parse(opened.items[0].first)["type"], "session");
  auto session = json::parse(opened.items[0].second);
  EXPECT_EQ(session["init"], true);
  EXPECT_EQ(session["status"], "ok");
  EXPECT_EQ(session["attrs"]["release"], "hymnarion-desktop@0.20.2");
  EXPECT_EQ(session["attrs"]["environment"], "production");
  EXPECT_FALSE(session.contains("did"));  // no personal data

  EXPECT_EQ(requests[1].body, from_page);  // passed through untouched

  auto ended = json::parse(parse_envelope(requests[2].body).items[0].second);
  // The same sid with init false marks this as an update of the session opened above, not a second
  // one.
  EXPECT_EQ(ended["sid"], session["sid"]);
  EXPECT_EQ(ended["init"], false);
  EXPECT_EQ(ended["status"], "exited");
}

TEST(CrashClient, MinidumpEventCarriesTheLatestBreadcrumbsTagsAndTheDump) {
  HttpReceiver receiver;
  auto options = test_options();
  options.max_breadcrumbs = 3;
  // Without sessions the dump's envelope is the only request, and it holds just the event and the
  // attachment.
  options.auto_session_tracking = false;
  auto client = Client::init(receiver_dsn(receiver), options);
  // Five crumbs against a limit of 3 leave crumbs 2, 3 and 4. The string that follows must be
  // ignored: if it took a place, crumb 2 would be pushed out.
  for (int i = 0; i < 5; ++i) client->add_breadcrumb({{"message", "crumb " + std::to_string(i)}});
  client->add_breadcrumb("not an object");
  client->set_tag("org_id", "o-1");
  client->set_tag("org_id", "o-2");

  // The explicit length of 17 keeps the zero byte; without it the string would end after MDMP. The
  // line breaks and the 0xff byte show that the dump travels as raw bytes.
  std::string dump_bytes("MDMP\0\x01\x02 binary\n\r\xff", 17);
  std::filesystem::path dmp =
      std::filesystem::temp_directory_path() / ("crash-client-" + std::to_string(getpid()) + ".dmp");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // captured.
  std::ofstream(dmp, std::ios::binary) << dump_bytes;
  client->capture_minidump(dmp);
  // The file is removed only after the flush, so it is still there while the client sends.
  client->flush(std::chrono::seconds(10));
  std::filesystem::remove(dmp);

  ASSERT_TRUE(receiver.wait_for(1));
  auto envelope = parse_envelope(receiver.requests().at(0).body);
  ASSERT_EQ(envelope.items.size(), 2u);
  auto event = json::parse(envelope.items[0].second);
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["release"], "hymnarion-desktop@0.20.2");
  // The envelope header and the event must name the same id.
  EXPECT_EQ(event["event_id"], json::parse(envelope.header)["event_id"]);
  EXPECT_EQ(event["tags"], json({{"org_id", "o-2"}}));
  auto crumbs = event["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 3u);
  EXPECT_EQ(crumbs[0]["message"], "crumb 2");
  EXPECT_EQ(crumbs[2]["message"], "crumb 4");
  EXPECT_TRUE(crumbs[0].contains("timestamp"));
  EXPECT_FALSE(event.contains("user"));
  EXPECT_FALSE(event.contains("server_name"));

  auto attachment = json::parse(envelope.items[1].first);
  EXPECT_EQ(attachment["type"], "attachment");
  EXPECT_EQ(attachment["attachment_type"], "event.minidump");
  EXPECT_EQ(attachment["filename"], dmp.filename().string());
  EXPECT_EQ(envelope.items[1].second, dump_bytes);
}

}  // namespace
}  // namespace hym::crash
