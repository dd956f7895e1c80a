// The binary transport's side of the asset server: a POST to <asset base>/__ipc__/<command>
// becomes a BinaryCall for the host, and the host's BinaryReply becomes the HTTP answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/binary_call.h"
#include "platform/host/http_server.h"

namespace hym::platform {

class BinaryTransport {
 public:
  // Takes a call; called on a worker, which writes the answer once the reply is sent.
  using Handler = std::function<void(BinaryCall, std::shared_ptr<BinaryReply>)>;
  // The largest request body.
  static constexpr std::uint64_t kMaxBody = 1ull << 30;

  // `ipc_token`: the host's IPC token, which every call must carry (X-Hym-Token) before any of
  // its body is read.
  void set_handler(Handler handler, std::string ipc_token) {
    handler_ = std::move(handler);
    ipc_token_ = std::move(ipc_token);
  }
  // Answers one POST whose path starts with `call_prefix` ("/<token>/__ipc__/"); false when
  // the connection cannot go on. `cors` holds the answer's CORS header lines.
  bool serve(HttpConnection& connection, const HttpRequest& request, const std::string& call_prefix,
             const std::string& cors) const;

 private:
  Handler handler_;
  std::string ipc_token_;
};

}  // namespace hym::platform
