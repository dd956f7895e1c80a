// The call model between the page and the native side: an invocation with JSON arguments,
// a responder that answers it exactly once, one-way channels to the page, and events.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace hym::platform {

using Json = nlohmann::json;

class AppHandle;

// Thrown by synchronous command handlers: the call is rejected with exactly this message.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message) : std::runtime_error(message) {}
};

// A file opened for reading, handed over with an answer; closed with its last owner.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Answers one call. Any thread may answer; only the first answer counts.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(Json value) = 0;
  // Raw bytes: delivered to the page as an ArrayBuffer, never as a JSON number array.
  virtual void resolve_bytes(std::string bytes) = 0;
  // The bytes of a whole file, from its start, when this transport sends a file as it reads
  // it (no copy of it in memory); false when it does not, and the caller answers otherwise.
  virtual bool resolve_file(std::shared_ptr<OpenFile> file) { return false; }
  virtual void reject(std::string message) = 0;
};

// One-way channel to the page. Messages reach the page in the order sent, and all of them
// before the answer of the call that received the channel.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const Json& message) = 0;
  virtual std::uint64_t id() const = 0;
};

struct Invocation {
  std::string command;                // "plugin:sql|execute", or an application command name
  Json args = Json::object();         // the call's arguments (camelCase keys)
  std::shared_ptr<std::string> body;  // raw request bytes of the binary transport, or null
  std::string window_label;           // "main"
  std::string url;                    // address of the calling page
  std::shared_ptr<Responder> responder;
  std::shared_ptr<AppHandle> app;
};

}  // namespace hym::platform
