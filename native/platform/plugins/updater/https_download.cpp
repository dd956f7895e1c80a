/*
 * Fetches a body over https and hands it to the caller's sink piece by piece, under a byte limit.
 * https_download blocks in curl_easy_perform while on_body checks each piece and notes in a shared
 * Transfer why it stopped. After the transfer, that record, the HTTP status and the libcurl code
 * are turned into an exception, in that order.
 */
#include "platform/plugins/updater/https_download.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <stdexcept>

#include "platform/core/curl_defaults.h"

namespace hym::platform {
namespace {

struct Transfer {
  CURL* easy;
  std::uint64_t max_bytes;
  const std::function<void(std::string_view)>* sink;
  const DownloadProgress* progress;
  std::uint64_t received = 0;
  bool started = false;
  bool too_large = false;
  std::exception_ptr failure;  // thrown by the sink; exceptions must not cross libcurl
};

// Returning a count other than n makes libcurl abort with a write error, so each return of 0 ends
// the download.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Status and length are checked once, before the sink sees a byte, so an error page never
  // reaches it. An empty body brings no progress start.
  if (!t->started) {
    t->started = true;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return 0;  // the status is reported after the transfer
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && static_cast<std::uint64_t>(length) > t->max_bytes) {
      t->too_large = true;
      return 0;
    }
    if (t->progress->started) {
      t->progress->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                       : std::nullopt);
    }
  }
  // Counted before delivery: with a limit of 10 and two pieces of 6, the second makes 12 and is
  // dropped, so the sink holds 6 bytes.
  t->received += n;
  if (t->received > t->max_bytes) {
    t->too_large = true;
    return 0;
  }
  try {
    (*t->sink)(std::string_view(data, n));
  } catch (...) {
    t->failure = std::current_exception();
    return 0;
  }
  if (t->progress->chunk) t->progress->chunk(n);
  return n;
}

}  // namespace

// A throw can come after the sink took some pieces, so its content is complete only on a normal
// return.
void https_download(const std::string& url, const std::string& what, std::uint64_t max_bytes,
                    const std::function<void(std::string_view)>& sink, const DownloadProgress& progress) {
  if (url.rfind("https://", 0) != 0) throw std::runtime_error(what + ": only https addresses are allowed: " + url);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) throw std::runtime_error(what + ": no HTTP client");
  Transfer t{easy.get(), max_bytes, &sink, &progress, 0, false, false, nullptr};
  char error[CURL_ERROR_SIZE] = {0};
  apply_curl_defaults(easy.get());
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "https");
  // The prefix test above sees just the first address; this keeps redirects on https too.
  curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, "hymnarion-updater");
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  // An announced length over the bound ends the transfer at its head.
  curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  // A stalled transfer ends instead of hanging the update for ever.
  curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  CURLcode rc = curl_easy_perform(easy.get());
  // The causes noted by on_body come first, since rc would show them merely as a write error. An
  // exception not derived from std::exception passes through unchanged.
  if (t.failure) {
    try {
      std::rethrow_exception(t.failure);
    } catch (const std::exception& e) {
      throw std::runtime_error(what + ": " + e.what());
    }
  }
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    throw std::runtime_error(what + ": larger than the allowed " + std::to_string(max_bytes) + " bytes");
  }
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  // Tested before rc so that a 404 reads "HTTP 404". Status 0 means no response arrived, and rc
  // explains that.
  if (status != 0 && (status < 200 || status > 299))
    throw std::runtime_error(what + ": HTTP " + std::to_string(status));
  if (rc != CURLE_OK) throw std::runtime_error(what + ": " + (error[0] ? error : curl_easy_strerror(rc)));
}

std::string https_download_text(const std::string& url, const std::string& what, std::uint64_t max_bytes) {
  std::string body;
  https_download(url, what, max_bytes, [&](std::string_view chunk) { body.append(chunk); });
  return body;
}

}  // namespace hym::platform
