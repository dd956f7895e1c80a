/*
 * Checks the compiled-in front end and the application context against the files in web/dist, so
 * the front end has to be built before the tests run. The asset tests walk that folder or read its
 * start page, then compare what they find with the generated table: bytes, fallback paths and
 * script hashes. The context tests build an AppContext from the same table and read its identity,
 * window and plugin values, and the content security policy. The last test skips the context and
 * passes hand-made settings straight to the policy builder.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "config/app_context.h"
#include "config/assets.h"
#include "config/settings.h"
#include "testing/test_env.h"

using namespace hym::platform;
using hym::config::build_app_context;
using hym::config::generated_assets;
namespace fs = std::filesystem;

namespace {

// Initialised before main runs, so HYM_SOURCE_DIR is looked up even when a filter selects none of
// the asset tests.
const fs::path kDist = fs::path(hym::testing::test_env("HYM_SOURCE_DIR")) / "web" / "dist";

// Binary mode keeps line endings as they are on disk, which the byte comparisons need. A file that
// cannot be opened gives an empty string, not an error.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds a CSP source expression from the SHA-256 of the text. The 32 digest bytes become 44
// Base64 characters plus a terminating NUL, which fits the 64-byte buffer; len leaves the NUL out.
std::string csp_hash(const std::string& text) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int len = EVP_EncodeBlock(b64, d, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), len) + "'";
}

EmbeddedAssets table() { return EmbeddedAssets(&generated_assets()); }

}  // namespace

TEST(EmbeddedAssets, EveryBuiltFileIsFoundAndUnpacksToItsBytes) {
  ASSERT_TRUE(fs::exists(kDist / "index.html")) << "build the front end first";
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(kDist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Table keys start with a slash and use forward slashes, so dist/assets/a.js is looked up as
    // "/assets/a.js".
    const std::string path = "/" + fs::relative(e.path(), kDist).generic_string();
    auto bytes = table().get(path);
    ASSERT_TRUE(bytes.has_value()) << path;
    EXPECT_EQ(*bytes, read(e.path())) << path;
  }
  // The loop shows that each built file is in the table; equal counts show that the table holds no
  // further entries.
  EXPECT_EQ(files, generated_assets().files.entry_count);
  std::size_t iterated = 0;
  table().iterate([&](std::string_view, const AssetEntry&) { ++iterated; });
  EXPECT_EQ(iterated, files);
}

TEST(EmbeddedAssets, ServingFallsBackToTheStartPage) {
  const std::string index = read(kDist / "index.html");
  struct Case {
    std::string request;
    std::string served;
  };
  // A missing script is also answered with the start page rather than with nothing, and the
  // reported path is that of the page served, not the one requested.
  const std::vector<Case> cases = {
      {"/index.html", "/index.html"},
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/library", "/index.html"},
      {"/assets/missing-abc.js", "/index.html"},
      {"/Index.html", "/index.html"},  // byte-exact: not found directly, then the fallback
  };
  for (const auto& c : cases) {
    auto served = resolve_asset(table(), c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->bytes, index) << c.request;
  }
  // get() has no fallback; that belongs to resolve_asset() alone.
  EXPECT_FALSE(table().get("/Index.html").has_value());
  EXPECT_FALSE(table().get("index.html").has_value());  // paths begin with "/"
}

TEST(EmbeddedAssets, ScriptHashesAreTheBundlesAndTheInlineScripts) {
  const std::string index = read(kDist / "index.html");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(index, m, std::regex(R"re(src="(/assets/[^"]+\.js)")re")));
  // The leading slash is dropped because joining an absolute path would replace kDist. The hash is
  // taken before the next search overwrites m.
  const std::string bundle_hash = csp_hash(read(kDist / m[1].str().substr(1)));
  // [\s\S] is used because a dot does not match line breaks here. The hash covers the exact text
  // between the tags, white space included.
  ASSERT_TRUE(std::regex_search(index, m, std::regex(R"re(<script>([\s\S]*?)</script>)re")));
  const std::string inline_hash = csp_hash(m[1].str());

  EXPECT_EQ(table().script_hashes("/index.html"), (std::vector<std::string>{bundle_hash, inline_hash}));
  EXPECT_EQ(table().script_hashes("/other.html"), (std::vector<std::string>{bundle_hash}));
  // 8 characters for the opening quote and "sha256-", 44 of Base64 and the closing quote make 53.
  EXPECT_EQ(bundle_hash.size(), 53u);

  AppContext ctx = build_app_context(table());
  const std::string policy = csp_for_page(ctx, "/index.html");
  EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' " + bundle_hash + " " + inline_hash + ";"),
            std::string::npos)
      << policy;
}

TEST(AppContext, IdentityAndWindowSettings) {
  AppContext a = build_app_context(table());
  AppContext b = build_app_context(table());
  EXPECT_EQ(a.config.version, HYM_PROJECT_VERSION);  // the version is written once, in CMake's project
  EXPECT_EQ(a.package_info.version.to_string(), HYM_PROJECT_VERSION);
  EXPECT_EQ(a.package_info.version, b.package_info.version);
  EXPECT_EQ(a.config.security.csp, b.config.security.csp);
  EXPECT_EQ(a.config.identifier, "com.hymnarion.app");
  EXPECT_EQ(std::string(a.package_info.package_name), "hymnarion-desktop");
  // size() counts bytes, and the em dash looked for below takes three of them in UTF-8.
  EXPECT_EQ(std::string(a.package_info.description).size(), 33u);
  EXPECT_NE(std::string(a.package_info.description).find("\xE2\x80\x94"), std::string::npos);
  EXPECT_EQ(a.config.bundle_icons.front(), "icons/32x32.png");
  EXPECT_EQ(a.config.bundle_icons.back(), "icons/icon.ico");
  ASSERT_EQ(a.config.windows.size(), 1u);
  const WindowConfig& w = a.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Hymnarion");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_FALSE(w.center);
  EXPECT_EQ(a.config.plugins["deep-link"]["desktop"]["schemes"], nlohmann::json::array({"hymnarion"}));
  EXPECT_EQ(a.config.plugins["shell"]["open"], true);
  EXPECT_EQ(a.config.plugins["updater"]["windows"]["installMode"], "quiet");
}

TEST(AppContext, PolicyKeepsItsSixDirectivesAndTakesTheBackendFromTheSettings) {
  AppContext ctx = build_app_context(table());
  const std::string& p = ctx.config.security.csp;
  // rfind with position 0 can match only at the start, so this is a prefix test. It covers
  // default-src, the sixth directive; the loop covers the other five.
  EXPECT_EQ(p.rfind("default-src 'self'; connect-src 'self' http://127.0.0.1:* ", 0), 0u) << p;
  for (const char* d : {"connect-src", "img-src", "media-src", "script-src", "style-src"}) {
    EXPECT_NE(p.find(std::string("; ") + d + " "), std::string::npos) << d;
  }
  EXPECT_NE(p.find("ws://127.0.0.1:54321"), std::string::npos);
  EXPECT_EQ(p.find("media-src 'self'"), std::string::npos);
  EXPECT_NE(p.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  // Equal positions mean that the first wildcard https source is the googlevideo one.
  EXPECT_EQ(p.find("https://*."), p.find("https://*.googlevideo.com"));  // no second domain by default
}

TEST(AppContext, TheVendorsSecondDomainIsReachedOverHttpsOnly) {
  hym::config::Settings s;
  s.backend_url = "https://abcd.backend-vendor.co";
  s.backend_second_domain = "backend-vendor.in";
  const std::string p = hym::config::content_security_policy(s);
  // substr takes a length, so the start is subtracted from the position of the closing semicolon.
  const std::string connect =
      p.substr(p.find("connect-src"), p.find(';', p.find("connect-src")) - p.find("connect-src"));
  EXPECT_NE(connect.find(" https://*.backend-vendor.co https://*.backend-vendor.in wss://*.backend-vendor.co "),
            std::string::npos)
      << connect;
  EXPECT_EQ(p.find("wss://*.backend-vendor.in"), std::string::npos);
  // The first and last occurrence coincide, so the domain appears once in the whole policy.
  EXPECT_EQ(p.find("backend-vendor.in"), p.rfind("backend-vendor.in"));  // connect-src only
}
