// One call of the binary transport: raw request and answer bodies, never JSON number arrays.
// The page POSTs to the asset server, <asset base>/__ipc__/<percent-encoded command>, with the
// host's IPC token and the JSON arguments in headers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/ipc.h"

namespace hym::platform {

inline constexpr const char* kBinaryIpcPrefix = "/__ipc__/";

// The handle on the answer of one call of the binary transport.
class BinaryReply {
 public:
  virtual ~BinaryReply() = default;  // any thread
  // One of the two is called once, on the UI thread.
  virtual void send(int status, const std::string& content_type, std::string body) = 0;
  // A 200 answer with the bytes of the file from its start, sent as they are read.
  virtual void send_file(const std::string& content_type, std::shared_ptr<OpenFile> file) = 0;
};

// One call of the binary transport as it was received.
struct BinaryCall {
  std::string path;                        // the request's path: kBinaryIpcPrefix + percent-encoded command
  std::string token;                       // the X-Hym-Token header
  std::string args;                        // the X-Hym-Args header: percent-encoded JSON arguments
  std::string page_url;                    // address (or origin) of the calling page
  std::function<std::string()> read_body;  // the request body; runs on the blocking pool
};

}  // namespace hym::platform
