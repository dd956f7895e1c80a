/*
 * Builds the settings once and derives two things from them: the page's content security policy
 * and the plugins' JSON configuration. For the policy, the backend address is split into scheme
 * and host, and both are turned into source expressions, once for plain requests and once for the
 * websocket feed. The functions share no mutable state, and the derived values are computed anew
 * on each call.
 */
#include "config/settings.h"

#include "config/app_context.h"

namespace hym::config {

const Settings& build_settings() {
  // The initialisers are matched by position, so their order has to follow Settings.
  static const Settings s{HYM_BACKEND_URL, HYM_UPDATER_ENDPOINT, HYM_UPDATER_PUBKEY, HYM_STORAGE_API_HOST,
                          HYM_BACKEND_SECOND_DOMAIN};
  return s;
}

std::string url_scheme(const std::string& url) {
  auto p = url.find("://");
  return p == std::string::npos ? std::string() : url.substr(0, p);
}

std::string url_host(const std::string& url) {
  auto p = url.find("://");
  if (p == std::string::npos) return {};
  std::string rest = url.substr(p + 3);
  // Cutting at the path first keeps an '@' in a path or query from being taken for the end of user
  // info.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  return rest;
}

namespace {

// The backend's domains as policy sources. A hosted project (xyz.vendor.tld) is covered by the
// vendor's wildcard; a single-label or loopback backend is named exactly.
std::string backend_source(const std::string& scheme, const std::string& host) {
  std::string name = host.substr(0, host.find(':'));
  bool numeric = name.find_first_not_of("0123456789.") == std::string::npos;
  auto dot = name.find('.');
  if (!numeric && dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) {
    return scheme + "://*." + name.substr(dot + 1);
  }
  return scheme + "://" + host;
}

}  // namespace

std::string content_security_policy(const Settings& s) {
  const std::string scheme = url_scheme(s.backend_url);
  const std::string host = url_host(s.backend_url);
  // Any scheme other than "https" gives "ws".
  const std::string ws_scheme = scheme == "https" ? "wss" : "ws";
  const std::string backend = backend_source(scheme, host);
  const std::string realtime = backend_source(ws_scheme, host);
  // The second domain is reached over https only; the realtime feed stays on the first.
  const std::string second = s.backend_second_domain.empty() ? "" : " https://*." + s.backend_second_domain;
  const std::string thumbs = "https://i.ytimg.com";
  const std::string media_cdn = "https://*.googlevideo.com";
  const std::string asset = platform::kAssetOriginPlaceholder;
  // Fetch directives not listed fall back to default-src. The second domain brings its own leading
  // space, so an empty one leaves no trace.
  return "default-src 'self'; "
         "connect-src 'self' http://127.0.0.1:* " +
         backend + second + " " + realtime + " " + thumbs + " " + media_cdn + " " + asset +
         "; "
         "img-src 'self' data: " +
         thumbs + " asset: blob: " + asset +
         "; "
         "media-src asset: blob: http://127.0.0.1:* " +
         media_cdn + " " + asset +
         "; "
         "script-src 'self' 'unsafe-inline'; "
         "style-src 'self' 'unsafe-inline'";
}

nlohmann::json plugin_configuration(const Settings& s) {
  nlohmann::json endpoints = nlohmann::json::array();
  // An unset endpoint leaves an empty array, not one holding an empty string.
  if (!s.updater_endpoint.empty()) endpoints.push_back(s.updater_endpoint);
  return {
      {"deep-link", {{"desktop", {{"schemes", {identity().url_scheme}}}}}},
      {"shell", {{"open", true}}},
      {"updater", {{"endpoints", endpoints}, {"pubkey", s.updater_pubkey}, {"windows", {{"installMode", "quiet"}}}}},
  };
}

}  // namespace hym::config
