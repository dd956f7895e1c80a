/*
 * Runs HTTP transfers on one thread around a libcurl multi handle and answers the callers through
 * Responders. The public methods queue an operation and wake the loop, which runs it on the engine
 * thread, so the transfers need no lock. A request goes through create, then send, then repeated
 * read_body calls until the end is reported. Header callbacks gather the head that answers send;
 * body callbacks fill a buffer that the reads drain, and a full buffer pauses the transfer. A
 * transfer is dropped once its end was handed out, when it fails before its head, or on cancel.
 */
#include "platform/plugins/http/fetch_engine.h"

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/curl_defaults.h"
#include "platform/core/signal_stack.h"

namespace hym::platform {
namespace {

// Above this much unread body the transfer pauses until the page reads.
constexpr std::size_t kMaxBuffered = 4 * 1024 * 1024;
// One read answers at most this much, so a large body streams instead of arriving whole.
constexpr std::size_t kMaxPiece = 2 * 1024 * 1024;

const char* kCancelled = "Request cancelled";

// Compares header names without regard to case. The casts matter because tolower is undefined for
// negative char values.
bool iequals(const std::string& a, const char* b) {
  std::size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Also removes the line end that libcurl leaves on header lines: " text/html\r\n" becomes
// "text/html". A blank string becomes empty.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t start = s.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : s.substr(start);
}

}  // namespace

// One request from create to its end. libcurl keeps raw pointers to this object and to error_text,
// so it must not move once started; the map therefore holds it by unique_ptr.
struct Transfer {
  std::uint64_t id = 0;
  FetchRequest request;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_text[CURL_ERROR_SIZE] = {0};

  // started: handed to libcurl. head_sent: the send was settled, so reads are accepted. finished:
  // libcurl is done, though body may remain. paused: on_body refused bytes. end_sent: the reader
  // was told of the end or the failure, so the transfer can be forgotten.
  bool started = false, head_sent = false, finished = false, paused = false, end_sent = false;
  bool fresh = false;           // body bytes arrived in this round of the loop
  std::string failure;          // transport error once finished
  std::string current_url;      // the request's address, then each redirect's target
  std::string refusal;          // a redirect target the scope refused
  std::string read_failure;     // the body file could not be read
  std::uint64_t file_sent = 0;  // bytes of the body file handed to libcurl

  // hop_status belongs to the latest response head, which may be interim or a redirect; status is
  // set for the response that is delivered.
  long status = 0, hop_status = 0;
  std::string status_text;
  HeaderPairs response_headers;
  std::string body;  // received, not yet read

  // Null when nobody waits. At most one read waits at a time; read_body rejects a second.
  std::shared_ptr<Responder> send_waiter, read_waiter;
  std::size_t read_limit = kMaxPiece;  // of the waiting read

  // The handle goes before the header list, which it still refers to. A running transfer must have
  // left the multi handle by now.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }
};

struct FetchEngine::Impl {
  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex mutex;  // guards ops and stopping
  std::deque<std::function<void()>> ops;
  bool stopping = false;
  std::atomic<std::uint64_t> next_id{1};

  // Engine thread only.
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;

  Impl() {
    init_curl();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 16L);
    // Started last, because the loop uses the multi handle at once.
    thread = start_thread([this] { loop(); });
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    // Cuts the poll short so the loop sees stopping without waiting out its timeout. After the
    // join this thread alone touches the transfers, and their handles must leave the multi handle
    // before either is cleaned up.
    curl_multi_wakeup(multi);
    thread.join();
    for (auto& [id, t] : transfers) {
      if (t->started) curl_multi_remove_handle(multi, t->easy);
    }
    transfers.clear();
    curl_multi_cleanup(multi);
  }

  // Operations run in the order posted, so the one from create has stored its transfer before a
  // later send looks for it.
  void post(std::function<void()> op) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ops.push_back(std::move(op));
    }
    curl_multi_wakeup(multi);
  }

  // Each round runs the queued operations, lets libcurl work, settles ended transfers, answers
  // marked bodies and then sleeps.
  void loop() {
    for (;;) {
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return;
        // Swapping the queue out lets the operations run without the mutex, so callers can keep
        // posting meanwhile.
        batch.swap(ops);
      }
      for (auto& op : batch) op();
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        // The result is passed by value, since finish() removes the handle from the multi handle
        // and that invalidates msg.
        if (t) finish(*t, msg->data.result);
      }
      answer_fresh_pieces();
      // Returns on socket activity, on a wakeup or after a second. A wakeup sent before the poll
      // begins still ends it, so an operation posted since the swap is not left waiting.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  // A marked body's bytes are answered once this round has also seen any end of its transfer,
  // so that a body that arrived whole goes in one piece marked as the last.
  void answer_fresh_pieces() {
    // Ids are collected first because forget() erases from the map being walked.
    std::vector<std::uint64_t> fresh;
    for (auto& [id, t] : transfers) {
      if (t->fresh) fresh.push_back(id);
      t->fresh = false;
    }
    for (std::uint64_t id : fresh) {
      Transfer* t = find(id);
      if (!t) continue;
      answer_read(*t);
      if (t->end_sent) forget(id);
    }
  }

  Transfer* find(std::uint64_t id) {
    auto it = transfers.find(id);
    return it == transfers.end() ? nullptr : it->second.get();
  }

  static std::string invalid(std::uint64_t id) { return "resource id " + std::to_string(id) + " is invalid"; }

  // Destroys the Transfer, so no pointer or reference to it may be used afterwards. A running one
  // must leave the multi handle before its easy handle is cleaned up; a finished one was already
  // removed by finish().
  void forget(std::uint64_t id) {
    auto it = transfers.find(id);
    if (it == transfers.end()) return;
    if (it->second->started && !it->second->finished) curl_multi_remove_handle(multi, it->second->easy);
    transfers.erase(it);
  }

  // --- curl callbacks (engine thread) ---

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    // libcurl passes one header line per call and ends the transfer when the returned count
    // differs from what it gave.
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response (an interim 1xx or a redirect hop): its head replaces the last one.
      t->response_headers.clear();
      // "HTTP/1.1 404 Not Found" has its spaces at 8 and 12, which gives status 404 and text "Not
      // Found". An HTTP/2 line has no reason text, so status_text stays empty.
      std::string rest = trim(line);
      auto sp1 = rest.find(' ');
      auto sp2 = sp1 == std::string::npos ? sp1 : rest.find(' ', sp1 + 1);
      t->status_text = sp2 == std::string::npos ? std::string() : rest.substr(sp2 + 1);
      t->hop_status = sp1 == std::string::npos ? 0 : std::strtol(rest.c_str() + sp1 + 1, nullptr, 10);
    } else if (line == "\r\n" || line == "\n") {
      if (!head_complete(*t)) return 0;  // ends the transfer; finish() reports the refusal
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      // Split at the first colon, so colons inside the value survive.
      t->response_headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    return size * count;
  }

  // False when the response redirects to an address outside the scope.
  static bool head_complete(Transfer& t) {
    long code = t.hop_status;
    if (code / 100 == 1) return true;  // interim answer; the real one follows
    // With max_redirections 0 a 302 skips this block and is delivered to the caller like any other
    // response. The same goes for a redirect without a usable Location.
    if (t.request.max_redirections > 0 && (code == 301 || code == 302 || code == 303 || code == 307 || code == 308)) {
      if (auto next = redirect_target(t)) {  // libcurl follows it (or fails once there are too many)
        if (t.request.check_redirect) {
          // Asked before libcurl follows: false makes on_header return 0, which stops the transfer
          // before the next address is requested.
          if (auto refusal = t.request.check_redirect(*next)) {
            t.refusal = *refusal;
            return false;
          }
        }
        // Later relative redirects resolve against this address, and the delivered head reports it
        // as the url.
        t.current_url = *next;
        return true;
      }
    }
    t.status = code;
    deliver_head(t);
    return true;
  }

  // The hop's Location resolved against the address it answered.
  static std::optional<std::string> redirect_target(const Transfer& t) {
    const std::string* location = nullptr;
    for (const auto& [name, value] : t.response_headers) {
      // No break here, so the last Location header wins if there are several.
      if (iequals(name, "location")) location = &value;
    }
    if (!location || location->empty()) return std::nullopt;
    CURLU* u = curl_url();
    std::optional<std::string> out;
    char* text = nullptr;
    // Setting a second URL on the same handle resolves it against the first: a Location of
    // "/login" keeps the scheme and host of current_url.
    if (curl_url_set(u, CURLUPART_URL, t.current_url.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location->c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      out = text;
    }
    curl_free(text);
    curl_url_cleanup(u);
    return out;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->head_sent) head_complete(*t);
    // Checked before appending, so the buffer can pass the limit by one callback's bytes at most.
    if (t->body.size() >= kMaxBuffered) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl hands the same bytes again after the resume
    }
    t->body.append(data, size * count);
    // Marked bodies wait for answer_fresh_pieces(), because only after this round's finish() calls
    // is it known whether these bytes were the last.
    if (t->request.mark_last)
      t->fresh = true;
    else
      answer_read(*t);
    return size * count;
  }

  // The body file's next bytes, read as libcurl sends; a short file ends the request.
  static size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const FileBody& f = *t->request.body_file;
    const std::uint64_t left = f.length - t->file_sent;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * count));
    // Returning 0 tells libcurl that the body is complete.
    if (want == 0) return 0;
    for (;;) {
      // pread takes its position from file_sent and leaves the descriptor's own offset alone. With
      // offset 100, length 1000 and 600 bytes sent, it reads at most 400 bytes from position 700.
      const ssize_t n = ::pread(f.file->fd(), buffer, want, static_cast<off_t>(f.offset + t->file_sent));
      if (n < 0 && errno == EINTR) continue;
      // The body's length was already given to libcurl, so a file that ends early cannot be sent
      // as a shorter body; the request is aborted and finish() reports read_failure.
      if (n <= 0) {
        t->read_failure = n < 0 ? "failed to read file at path " + f.path + ": " + std::strerror(errno)
                                : "the file ended early: " + f.path;
        return CURL_READFUNC_ABORT;
      }
      t->file_sent += static_cast<std::uint64_t>(n);
      return static_cast<size_t>(n);
    }
  }

  // libcurl rewinds the body to send it again after a redirect.
  static int on_seek(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(user);
    // Offsets count from the start of the body, not of the file. One equal to the length is
    // allowed and means nothing is left to send.
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > t->request.body_file->length) {
      return CURL_SEEKFUNC_CANTSEEK;
    }
    t->file_sent = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  // Answers the send once; later calls return at the flag. The rid is the id that reads and cancel
  // take, and markLast tells the receiver that each piece ends in a marker byte.
  static void deliver_head(Transfer& t) {
    if (t.head_sent) return;
    t.head_sent = true;
    if (!t.send_waiter) return;
    Json headers = Json::array();
    for (auto& [name, value] : t.response_headers) headers.push_back({name, value});
    auto waiter = std::move(t.send_waiter);
    waiter->resolve(Json{{"status", t.status},
                         {"statusText", t.status_text},
                         {"url", t.current_url},
                         {"headers", std::move(headers)},
                         {"rid", t.id},
                         {"markLast", t.request.mark_last}});
  }

  // Settles the waiting read if it can; otherwise the waiter stays until on_body, the fresh pass
  // or finish() tries again. For a finished ten-byte body and limit 4, marked reads give 4 bytes
  // and \0, 4 bytes and \0, then 2 bytes and \1. Unmarked reads give 4, 4, 2 and then an empty
  // answer for the end.
  static void answer_read(Transfer& t) {
    if (!t.read_waiter) return;
    const bool mark = t.request.mark_last;
    if (!t.body.empty()) {
      std::string piece;
      if (t.body.size() <= t.read_limit) {
        piece.swap(t.body);
      } else {
        piece = t.body.substr(0, t.read_limit);
        t.body.erase(0, t.read_limit);
      }
      if (mark) {
        // A failed transfer still hands out its buffered bytes, but none is marked last; the read
        // after them is rejected with the failure.
        const bool last = t.finished && t.body.empty() && t.failure.empty();
        piece.push_back(last ? '\1' : '\0');
        t.end_sent = last;
      }
      std::move(t.read_waiter)->resolve_bytes(std::move(piece));
      t.read_waiter.reset();
      return;
    }
    if (!t.finished) return;
    auto waiter = std::move(t.read_waiter);
    t.read_waiter.reset();
    t.end_sent = true;
    if (t.failure.empty())
      waiter->resolve_bytes(mark ? std::string(1, '\1') : std::string());
    else
      waiter->reject(t.failure);
  }

  void finish(Transfer& t, CURLcode result) {
    curl_multi_remove_handle(multi, t.easy);
    t.finished = true;
    // Our own reasons come first, because a callback that stops the transfer shows up in libcurl
    // as a mere write or read error.
    if (!t.refusal.empty()) {
      t.failure = t.refusal;
    } else if (!t.read_failure.empty()) {
      t.failure = t.read_failure;
    } else if (result != CURLE_OK) {
      t.failure = t.error_text[0] ? std::string(t.error_text) : std::string(curl_easy_strerror(result));
    }
    if (!t.head_sent) {
      if (t.failure.empty()) {
        // No head was delivered by the callbacks, so the status is taken from libcurl and the send
        // is still answered.
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
        deliver_head(t);
      } else {
        t.head_sent = true;
        if (t.send_waiter) std::move(t.send_waiter)->reject(t.failure);
        t.send_waiter.reset();
        // Without a head no read would be accepted, so nothing could collect this transfer later.
        // It is gone after this call, hence the return.
        forget(t.id);
        return;
      }
    }
    answer_read(t);
    // If no read is waiting, or body remains, the transfer stays in the map until read_body has
    // handed out the rest and the end.
    if (t.end_sent) forget(t.id);
  }

  // --- operations (engine thread) ---

  void start(Transfer& t) {
    t.easy = curl_easy_init();
    t.current_url = t.request.url;
    CURL* e = t.easy;
    apply_curl_defaults(e);
    const FetchRequest& r = t.request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Lets the loop get from a finished easy handle back to its Transfer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_text);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
    if (r.max_redirections > 0) {
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(e, CURLOPT_MAXREDIRS, r.max_redirections);
    }
    if (r.connect_timeout_ms) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, *r.connect_timeout_ms);

    // Like the web view's fetch, these methods always send a body (an empty one at least).
    const bool sends_body = r.body || r.body_file || r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
    bool has_type = false, has_encoding = false;
    for (const auto& [name, value] : r.headers) {
      // libcurl states the body's length itself; a second, possibly different value would break the request.
      if (iequals(name, "content-length")) continue;
      if (iequals(name, "content-type")) has_type = true;
      if (iequals(name, "accept-encoding")) has_encoding = true;
      // "Name;" is libcurl's form for a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    // A name with nothing after the colon removes a header libcurl would add itself: here "Expect:
    // 100-continue", which can hold back a large body while waiting for the server. The
    // "Content-Type:" below likewise drops the form type that libcurl gives a POST.
    t.header_list = curl_slist_append(t.header_list, "Expect:");
    if (sends_body && !has_type) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    // A caller that names its own Accept-Encoding also takes on the decoding, so libcurl's is not
    // requested then.
    if (!has_encoding) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

    // Tested before the bodies, so a HEAD sends none. NOBODY also tells libcurl to expect no
    // response body; changing just the method name would leave it waiting for one.
    if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.body_file) {
      // POST mode with no POSTFIELDS makes libcurl pull the body through on_read. CUSTOMREQUEST
      // then changes just the method name, so a PUT is sent the same way.
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body_file->length));
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::on_read);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Impl::on_seek);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 1024L * 1024L);
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else if (sends_body) {
      // libcurl does not copy POSTFIELDS, so the bytes must outlive the transfer: they sit in the
      // Transfer's request or in this static string. The explicit size lets a body contain zero
      // bytes.
      static const std::string empty;
      const std::string& bytes = r.body ? *r.body : empty;
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, bytes.data());
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else if (r.method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    // From here on forget() and the destructor know that the handle must be taken out of the multi
    // handle.
    t.started = true;
    curl_multi_add_handle(multi, e);
  }
};

FetchEngine::FetchEngine() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
FetchEngine::~FetchEngine() = default;

// Returns the id at once, and nothing goes over the network until send. std::function needs a
// copyable callable, so the unique_ptr travels inside a shared_ptr.
std::uint64_t FetchEngine::create(FetchRequest request) {
  std::uint64_t id = impl_->next_id.fetch_add(1);
  auto t = std::make_shared<std::unique_ptr<Transfer>>(std::make_unique<Transfer>());
  (*t)->id = id;
  (*t)->request = std::move(request);
  impl_->post([this, t] { impl_->transfers.emplace((*t)->id, std::move(*t)); });
  return id;
}

void FetchEngine::send(std::uint64_t id, std::shared_ptr<Responder> responder) {
  impl_->post([this, id, responder = std::move(responder)]() mutable {
    Transfer* t = impl_->find(id);
    // An id can be sent once; an unknown or already started one is rejected and a running transfer
    // is left as it is.
    if (!t || t->started) return responder->reject(Impl::invalid(id));
    t->send_waiter = std::move(responder);
    impl_->start(*t);
  });
}

void FetchEngine::read_body(std::uint64_t id, std::shared_ptr<Responder> responder, std::size_t limit) {
  impl_->post([this, id, limit, responder = std::move(responder)]() mutable {
    Transfer* t = impl_->find(id);
    // Rejected before the head was delivered, while another read waits, and after the end, when
    // the id is already forgotten.
    if (!t || !t->head_sent || t->read_waiter) return responder->reject(Impl::invalid(id));
    t->read_waiter = std::move(responder);
    // A limit of 0 becomes 1, since an empty unmarked piece would read as the end of the body; 10
    // MiB becomes 2 MiB.
    t->read_limit = std::clamp<std::size_t>(limit, 1, kMaxPiece);
    Impl::answer_read(*t);
    if (t->paused && t->body.size() < kMaxBuffered) {
      // Cleared before the call because curl_easy_pause can run on_body before it returns, and
      // that may pause the transfer again.
      t->paused = false;
      curl_easy_pause(t->easy, CURLPAUSE_CONT);
    }
    if (t->end_sent) impl_->forget(id);
  });
}

// Rejects whoever is waiting, then drops the transfer. An unknown or already ended id is ignored,
// so a late cancel does no harm.
void FetchEngine::cancel(std::uint64_t id) {
  impl_->post([this, id] {
    Transfer* t = impl_->find(id);
    if (!t) return;
    if (t->send_waiter) t->send_waiter->reject(kCancelled);
    if (t->read_waiter) t->read_waiter->reject(kCancelled);
    impl_->forget(id);
  });
}

}  // namespace hym::platform
