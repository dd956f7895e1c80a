/*
 * Delivers crash envelopes over HTTP with libcurl. enqueue() puts a body in a bounded queue and
 * wakes the worker, whose loop in work() takes one at a time and hands it to post(). mutex_ guards
 * the queue and the two flags; flush() waits on idle_ for the moment when nothing is queued or
 * being sent. A failed send is not retried.
 */
#include "platform/crash/transport.h"

#include <curl/curl.h>

#include <cstdio>

#include "platform/core/signal_stack.h"

namespace hym::crash {
namespace {

// Returning the full count tells curl the data was consumed; a smaller value would abort the
// transfer as a write error.
std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

}  // namespace

Transport::Transport(Dsn dsn, std::string client_name, Settings settings)
    : dsn_(std::move(dsn)), auth_(dsn_.auth_header(client_name)), settings_(settings) {
  // Started in the body, once the mutex, conditions and queue that work() uses exist.
  worker_ = platform::start_thread([this] { work(); });
}

Transport::~Transport() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  // A send already under way is not cut off, so this can block until curl finishes or hits its
  // 30-second limit.
  worker_.join();
}

void Transport::enqueue(std::string envelope) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= max_queued) return;
    queue_.push_back(std::move(envelope));
  }
  wake_.notify_one();
}

bool Transport::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // An envelope being posted has already left the queue, so an empty queue alone does not mean it
  // was sent.
  return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void Transport::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    std::string body = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // The lock is released for the network call, so enqueue() does not wait for the endpoint.
    lock.unlock();
    post(body);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

void Transport::post(const std::string& body) {
  CURL* curl = curl_easy_init();
  if (!curl) return;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
  headers = curl_slist_append(headers, ("X-Sentry-Auth: " + auth_).c_str());
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  std::string url = dsn_.envelope_url();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // curl keeps this pointer without copying, so body must live until the transfer ends. The size
  // is given separately because the bytes may include NUL.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxies
  if (settings_.accept_invalid_certs) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  CURLcode rc = curl_easy_perform(curl);
  if (settings_.debug) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK)
      std::fprintf(stderr, "crash report: envelope sent, status %ld\n", status);
    else
      std::fprintf(stderr, "crash report: envelope not sent: %s\n", curl_easy_strerror(rc));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

}  // namespace hym::crash
