// The HTTP plugin's transfers: one libcurl multi handle on a thread of its own, so thousands
// of requests share connections and no request costs a thread. A request is created, then
// sent (answering its head), then its body is read in pieces; either step can be cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ipc.h"

namespace hym::platform {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// A body read from an open file while it is sent: `length` bytes from `offset`.
struct FileBody {
  std::shared_ptr<OpenFile> file;
  std::string path;  // for messages
  std::uint64_t offset = 0, length = 0;
};

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  HeaderPairs headers;
  std::shared_ptr<std::string> body;  // null: no body
  std::optional<FileBody> body_file;  // in place of body
  std::optional<long> connect_timeout_ms;
  long max_redirections = 20;  // 0: redirects are answers, not followed
  // Each body piece ends in one more byte, 1 on the last piece and 0 before it, so that the
  // reader needs no read for the end alone.
  bool mark_last = false;
  // Each redirect target must pass the same address check as the request: nullopt admits,
  // a message refuses (and ends the request with it).
  std::function<std::optional<std::string>(const std::string& url)> check_redirect;
};

class FetchEngine {
 public:
  FetchEngine();
  ~FetchEngine();
  FetchEngine(const FetchEngine&) = delete;
  FetchEngine& operator=(const FetchEngine&) = delete;

  // Registers the request (nothing is sent yet) and gives its id.
  std::uint64_t create(FetchRequest request);
  // Starts the transfer; answers {status, statusText, url, headers, rid, markLast} when the head arrives.
  void send(std::uint64_t id, std::shared_ptr<Responder> responder);
  // Answers the next piece of the body as bytes, at most `limit` of them; an empty piece marks
  // its end (unless marked).
  void read_body(std::uint64_t id, std::shared_ptr<Responder> responder, std::size_t limit = SIZE_MAX);
  // Ends the transfer and forgets the request; waiting calls get "Request cancelled".
  void cancel(std::uint64_t id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hym::platform
