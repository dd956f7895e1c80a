// A loopback HTTP server that records every request and then answers 200: once a sender has
// its answer, its request is in requests().
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hym::crash::testing {

struct Request {
  std::string method, target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class HttpReceiver {
 public:
  HttpReceiver();  // listens on 127.0.0.1, an ephemeral port
  ~HttpReceiver();
  int port() const { return port_; }
  // Waits until at least count requests have arrived (false after the limit) and returns them.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
  std::vector<Request> requests();

 private:
  void serve();
  int listen_fd_ = -1, port_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// A DSN for the receiver.
std::string receiver_dsn(const HttpReceiver& receiver, const std::string& project = "42");
inline const std::string test_key = "0123456789abcdef0123456789abcdef";

// Splits an envelope into its lines' JSON: header, then item header / payload pairs.
struct ParsedEnvelope {
  std::string header;
  std::vector<std::pair<std::string, std::string>> items;  // item header JSON, payload bytes
};
ParsedEnvelope parse_envelope(const std::string& body);

}  // namespace hym::crash::testing
