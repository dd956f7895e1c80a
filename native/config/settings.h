// Deployment settings fixed at build time, and the parts of the context derived from them.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace hym::config {

struct Settings {
  std::string backend_url;       // e.g. http://127.0.0.1:54321
  std::string updater_endpoint;  // update feed address
  std::string updater_pubkey;    // Base64 minisign public key
  std::string storage_api_host;  // storage provider's upload host
  // The backend vendor's second domain ("vendor.example"), whose subdomains the page reaches
  // over https; empty when the deployment has none.
  std::string backend_second_domain;
};

const Settings& build_settings();

std::string content_security_policy(const Settings& settings);
nlohmann::json plugin_configuration(const Settings& settings);

// Host part of an http(s)/ws(s) address ("127.0.0.1:54321"), and its scheme.
std::string url_host(const std::string& url);
std::string url_scheme(const std::string& url);

}  // namespace hym::config
