// One HTTP GET with a fresh client, restricted to http and https (redirects included), with the
// head and the body handed to callbacks as they arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hym::commands {

struct HttpHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

struct HttpGetRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, a transfer that moves less than one byte per second for this long is given up.
  std::optional<std::chrono::seconds> stall_timeout;
  // Each callback may answer an error text, which ends the transfer with that text.
  std::function<std::optional<std::string>(const HttpHead&)> on_head;  // the final response's head
  std::function<std::optional<std::string>(const char* data, std::size_t size)> on_body;
};

enum class HttpFailure {
  none,
  client,    // no client could be made
  request,   // before the final response's head arrived (headers, address, connection, redirects, TLS)
  stream,    // while the body arrived
  callback,  // a callback answered an error text
};

struct HttpOutcome {
  HttpFailure failure = HttpFailure::none;
  std::string message;     // the client's error text, or the callback's
  bool timed_out = false;  // the stall time-out ended the transfer
};

HttpOutcome http_get(const HttpGetRequest& request);

}  // namespace hym::commands
