#include "platform/plugins/updater/https_download.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

#include "platform/core/curl_defaults.h"

namespace hym::platform {
namespace {

struct Transfer {
  CURL* easy;
  const DownloadProgress* progress;
  std::string body;
  bool started = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->started) {
    t->started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t->progress->started) {
      t->progress->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                       : std::nullopt);
    }
  }
  t->body.append(data, size * count);
  if (t->progress->chunk) t->progress->chunk(size * count);
  return size * count;
}

}  // namespace

std::string https_download(const std::string& url, const std::string& what, const DownloadProgress& progress) {
  if (url.rfind("https://", 0) != 0) throw std::runtime_error(what + ": only https addresses are allowed: " + url);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) throw std::runtime_error(what + ": no HTTP client");
  Transfer t{easy.get(), &progress, {}};
  char error[CURL_ERROR_SIZE] = {0};
  apply_curl_defaults(easy.get());
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, "hymnarion-updater");
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends instead of hanging the update for ever.
  curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  CURLcode rc = curl_easy_perform(easy.get());
  if (rc != CURLE_OK) throw std::runtime_error(what + ": " + (error[0] ? error : curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) throw std::runtime_error(what + ": HTTP " + std::to_string(status));
  return std::move(t.body);
}

}  // namespace hym::platform
