/*
 * Turns one HTTP POST into a BinaryCall and waits for its answer. serve() checks path, token and
 * declared length before it reads the body, then passes the call to the handler together with a
 * LoopbackReply. The worker blocks on that reply's future while the host answers from another
 * thread through the promise, and then writes the result to the connection. The handler and token
 * are read without a lock, so they must be set before requests arrive.
 */
#include "platform/host/binary_transport.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <future>

namespace hym::platform {
namespace {

// Hands the answer from the UI thread to the worker that writes it.
class LoopbackReply : public BinaryReply {
 public:
  struct Answer {
    int status;
    std::string content_type, body;
    std::shared_ptr<OpenFile> file;  // when set, the body is the file's bytes
  };
  void send(int status, const std::string& content_type, std::string body) override {
    // A promise accepts one value: a second send() or send_file() would throw std::future_error.
    promise_.set_value(Answer{status, content_type, std::move(body), nullptr});
  }
  void send_file(const std::string& content_type, std::shared_ptr<OpenFile> file) override {
    promise_.set_value(Answer{200, content_type, {}, std::move(file)});
  }
  std::future<Answer> answer() { return promise_.get_future(); }

 private:
  std::promise<Answer> promise_;
};

// Compares in time that does not depend on where the texts differ.
bool same_secret(const std::string& given, const std::string& secret) {
  // An empty secret matches nothing, so calls are refused until a token is set. Only the length
  // check can end early; the loop visits each byte.
  if (given.size() != secret.size() || secret.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

const char* reason_for(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    default: return "Internal Server Error";
  }
}

}  // namespace

bool BinaryTransport::serve(HttpConnection& connection, const HttpRequest& req, const std::string& call_prefix,
                            const std::string& cors) const {
  auto refuse = [&](int status, const char* reason, bool go_on) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + cors +
                       "Content-Length: 0\r\nConnection: " + (go_on ? "keep-alive" : "close") + "\r\n\r\n";
    return connection.send(head) && go_on;
  };
  const std::string target = req.path();
  // The body is never read when the call is refused: the connection ends with the answer.
  if (!handler_ || target.rfind(call_prefix, 0) != 0) return refuse(404, "Not Found", false);
  if (!same_secret(req.header("x-hym-token"), ipc_token_)) return refuse(403, "Forbidden", false);
  if (req.headers.count("transfer-encoding")) return refuse(411, "Length Required", false);
  std::uint64_t length = 0;
  auto declared = req.headers.find("content-length");
  // A missing Content-Length counts as an empty body.
  if (declared != req.headers.end() && !parse_decimal(declared->second, length))
    return refuse(400, "Bad Request", false);
  if (length > kMaxBody) return refuse(413, "Content Too Large", false);

  auto body = std::make_shared<std::string>();
  // The body was announced but did not arrive whole, so the stream has no known position for
  // another request.
  if (!connection.read_body(length, *body)) return false;

  BinaryCall call;
  // Drops the asset token but keeps the IPC prefix: for "/abcd/__ipc__/save" the call prefix has
  // 14 characters and the IPC prefix 9, so the path starts at 5, "/__ipc__/save".
  call.path = target.substr(call_prefix.size() - std::strlen(kBinaryIpcPrefix));
  call.token = req.header("x-hym-token");
  call.args = req.header("x-hym-args");
  call.page_url = req.header("origin");
  // Moves the bytes out, so it yields the body once.
  call.read_body = [body] { return std::move(*body); };
  auto reply = std::make_shared<LoopbackReply>();
  auto pending = reply->answer();
  // The reply is moved away so that this worker keeps only the future. If the host drops the last
  // reference unanswered, the promise breaks and get() below throws instead of the wait lasting
  // forever.
  handler_(std::move(call), std::move(reply));
  // Waits in short steps so that a stopping server can join this worker even when the thread that
  // would answer is the one stopping it.
  while (pending.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (!connection.server_running()) return false;
  }
  LoopbackReply::Answer answer;
  try {
    answer = pending.get();
  } catch (const std::future_error&) {
    answer = {500, "application/json", "\"request dropped\"", nullptr};
  }
  std::uint64_t file_size = 0;
  if (answer.file) {
    struct stat st {};
    if (::fstat(answer.file->fd(), &st) == 0) {
      file_size = static_cast<std::uint64_t>(st.st_size);
    } else {
      // Replacing the whole answer also clears file, so the error text is what gets sent below.
      answer = {500, "application/json", "\"the file cannot be read\"", nullptr};
    }
  }
  const std::uint64_t answer_length = answer.file ? file_size : answer.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_for(answer.status) + "\r\n" + cors +
                     "Content-Type: " + answer.content_type + "\r\nContent-Length: " + std::to_string(answer_length) +
                     "\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n\r\n";
  if (!connection.send(head)) return false;
  return answer.file ? connection.send_file_range(answer.file->fd(), 0, answer_length) : connection.send(answer.body);
}

}  // namespace hym::platform
