// The capability engine over a table of its own: label globs, grants and denials, the address
// and program scopes.
#include "platform/capability/capability.h"

#include <gtest/gtest.h>

#include "platform/capability/glob.h"

namespace hym::platform {
namespace {

// The glob must cover the whole text: "a*b*c" takes "aXbYbZc" because the second star can stretch
// over "YbZ", but "aXbYbZ" has no final "c" left to match. The literal dot in "*.example.org"
// keeps the bare "example.org" out.
TEST(Glob, StarsAndQuestionMarks) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"*", "", true},
      {"*", "anything", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"*.example.org", "a.b.example.org", true},
      {"*.example.org", "example.org", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"", "", true},
      {"", "x", false},
      {"**", "x", true},
  };
  // The pattern and text are printed on failure because all the cases share this one line.
  for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
  // A long hostile text against many stars ends at once.
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
}

TEST(AddressScope, ComparesSchemeHostAndPortAsTheClientReadsThem) {
  // The last pattern has neither scheme nor path. The same text comes back below as an address, to
  // show that such an entry does not admit even itself.
  AddressScope scope({"https://*.example.org/**", "http://127.0.0.1:8080/**", "https://[::1]/**", "no-path-glob"});
  for (const char* admitted : {"https://a.example.org/x", "https://A.Example.ORG:443/", "http://127.0.0.1:8080",
                               "https://user@a.example.org/", "https://[::1]/v"}) {
    EXPECT_TRUE(scope.admits(admitted)) << admitted;
  }
  for (const char* refused :
       {"https://example.org/", "http://a.example.org/", "https://a.example.org:8443/", "http://127.0.0.1/",
        "https://a.example.org@evil.test/", "https://a.example.org /", "https://[::1", "https://[::1]x/",
        "https://a.example.org:99999/", "no-path-glob", "://a.example.org/", ""}) {
    EXPECT_FALSE(scope.admits(refused)) << refused;
  }
  // The "*" of a host pattern stretches over host characters only: other parsers end the host
  // at a backslash, or decode an escape, and would reach another machine.
  for (const char* refused :
       {"https://evil.test\\.example.org/", "https://evil.test\\@a.example.org/", "https://evil.test%2f.example.org/",
        "https://evil.test%5c.example.org/", "https://a!.example.org/", "https://[::1\\]/", "https://[]/"}) {
    EXPECT_FALSE(scope.admits(refused)) << refused;
  }
  // Scheme and host come back in lower case, and the absent port is filled in from the scheme.
  const auto parsed = parse_address("HTTPS://Host.Test/p?q");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->scheme, "https");
  EXPECT_EQ(parsed->host, "host.test");
  EXPECT_EQ(parsed->port, 443);
}

TEST(PermissionAuthority, ADenialWinsOverAGrantAndOnlyTheHostsPagesCount) {
  CapabilityTable table;
  // "main*" covers the labels "main" and "main-2" but not "side".
  table.granted["plugin:x|run"] = {{{"main*"}, {}, true, std::nullopt}};
  table.granted["plugin:x|stop"] = {{{"*"}, {}, true, std::nullopt}};
  // This command is granted to every label and denied to one, so the "side" check below passes
  // only if the denial outranks the grant.
  table.denied["plugin:x|stop"] = {{{"side"}, {}, true, std::nullopt}};
  // The third value ties a grant to the host's own pages: the same outside address is refused for
  // "run", where it is true, and accepted here, where it is false.
  table.granted["plugin:x|remote"] = {{{"main"}, {}, false, std::nullopt}};
  table.shell_scope = {{"tool", "$APPLOCALDATA/bin/tool", true}, {"bad", "$NOWHERE/tool", true}};
  PermissionAuthority acl(std::move(table));
  const std::string page = "app://localhost/index.html";

  // An empty result means the command may run; otherwise the result is the refusal text.
  EXPECT_EQ(acl.check_command("plugin:x|run", "main", page), std::nullopt);
  EXPECT_EQ(acl.check_command("plugin:x|run", "main-2", page), std::nullopt);
  EXPECT_EQ(acl.check_command("plugin:x|run", "side", page), "Command plugin:x|run not allowed by ACL");
  EXPECT_EQ(acl.check_command("plugin:x|run", "main", "https://evil.test/"), "Command plugin:x|run not allowed by ACL");
  EXPECT_EQ(acl.check_command("plugin:x|stop", "main", page), std::nullopt);
  EXPECT_EQ(acl.check_command("plugin:x|stop", "side", page), "Command plugin:x|stop not allowed by ACL");
  EXPECT_EQ(acl.check_command("plugin:x|remote", "main", "https://evil.test/"), std::nullopt);
  // A command with no entry at all is refused, with the same message as one whose labels do not
  // fit.
  EXPECT_EQ(acl.check_command("plugin:y|run", "main", page), "Command plugin:y|run not allowed by ACL");

  AppPaths paths;
  // This must be set before the lookup, since an empty application folder resolves to nothing and
  // the next line dereferences the result.
  paths.app_local_data = "/data/app";
  EXPECT_EQ(acl.shell_program("tool", paths)->command, "/data/app/bin/tool");
  EXPECT_EQ(acl.shell_program("bad", paths), std::nullopt);  // a folder the host does not know
  EXPECT_EQ(acl.shell_program("Tool", paths), std::nullopt);
  // The table was given no addresses or fs folders, so even well-formed ones are refused.
  EXPECT_EQ(acl.check_http_url("https://a.test/"), "url not allowed on the configured scope: https://a.test/");
  EXPECT_EQ(acl.check_fs_path("/data/app/x", paths), "forbidden path: /data/app/x");
}

// Paths are only joined as text here, so none of these folders needs to exist on disk.
TEST(ProgramScope, TheHostsArgumentsAndTheWorkingFolderNameTheApplicationsFolders) {
  ProgramEntry tool{"tool", "$APPLOCALDATA/bin/tool"};
  tool.leading_args = {"--quiet", "-P", "$APPLOCALDATA/audio"};
  tool.working_folder = "$APPLOCALDATA/bin/work";
  // Both copies differ from the working entry in one resolved field, so each exercises a separate
  // early return of find.
  ProgramEntry elsewhere = tool;
  elsewhere.name = "elsewhere";
  elsewhere.leading_args = {"-P", "$NOWHERE/audio"};
  ProgramEntry nowhere = tool;
  nowhere.name = "nowhere";
  nowhere.working_folder = "$NOWHERE/work";
  const ProgramScope scope({tool, elsewhere, nowhere});
  AppPaths paths;
  paths.app_local_data = "/data/app";
  const auto found = scope.find("tool", paths);
  ASSERT_TRUE(found);
  // Arguments that do not start with "$" pass unchanged; "$APPLOCALDATA/audio" is split at its
  // first slash and becomes "/data/app" plus "audio".
  EXPECT_EQ(found->leading_args, (std::vector<std::string>{"--quiet", "-P", "/data/app/audio"}));
  EXPECT_EQ(found->working_folder, "/data/app/bin/work");
  // A folder the host does not know: the program would write wherever that leads, so it
  // does not run.
  EXPECT_EQ(scope.find("elsewhere", paths), std::nullopt);
  EXPECT_EQ(scope.find("nowhere", paths), std::nullopt);
}

}  // namespace
}  // namespace hym::platform
