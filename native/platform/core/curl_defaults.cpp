/*
 * Initialises libcurl and puts shared options on a transfer handle. The setup functions build on
 * each other, so apply_curl_defaults also runs the narrower ones.
 */
#include "platform/core/curl_defaults.h"

#include <cstdlib>
#include <mutex>

namespace hym::platform {
namespace {

const char* ca_bundle_from_environment() {
  // CURL_CA_BUNDLE wins when both are set; an empty variable counts as unset.
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

}  // namespace

void init_curl() {
  // Threads that arrive during the first call wait until it has finished.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void restrict_curl_to_http(CURL* easy) {
  init_curl();
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

void apply_curl_defaults(CURL* easy) {
  restrict_curl_to_http(easy);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  if (const char* bundle = ca_bundle_from_environment()) curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
}

}  // namespace hym::platform
