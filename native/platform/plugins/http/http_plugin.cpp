#include "platform/plugins/http/http_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/core/app_context.h"
#include "platform/core/args.h"
#include "platform/core/runtime.h"
#include "platform/plugins/http/fetch_engine.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

bool is_token(const std::string& text) {
  static const std::string extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string::npos;
  });
}

bool is_header_value(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

[[noreturn]] void invalid(const Invocation& inv, const std::string& key, const std::string& reason) {
  throw CommandError("invalid args `" + key + "` for command `" + inv.command + "`: " + reason);
}

bool read_flag(const Invocation& inv, const std::string& key) {
  auto it = inv.args.find(key);
  if (it == inv.args.end() || it->is_null()) return false;
  if (!it->is_boolean()) invalid(inv, key, "invalid type: " + json_type_name(*it) + ", expected a boolean");
  return it->get<bool>();
}

FetchRequest read_request(const Invocation& inv) {
  FetchRequest r;
  r.url = arg_string(inv, "url");
  if (auto method = arg_optional_string(inv, "method")) {
    if (!is_token(*method)) invalid(inv, "method", "invalid HTTP method: " + *method);
    // The web view's fetch normalises these names; others pass as written.
    std::string up = upper(*method);
    static const char* normalised[] = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"};
    r.method = std::find(std::begin(normalised), std::end(normalised), up) != std::end(normalised) ? up : *method;
  }
  if (auto it = inv.args.find("headers"); it != inv.args.end() && !it->is_null()) {
    if (!it->is_array()) invalid(inv, "headers", "invalid type: " + json_type_name(*it) + ", expected a sequence");
    for (const Json& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        invalid(inv, "headers", "expected pairs of name and value");
      }
      std::string name = pair[0].get<std::string>(), value = pair[1].get<std::string>();
      if (!is_token(name) || !is_header_value(value)) throw CommandError("invalid header: " + name);
      r.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (auto it = inv.args.find("connectTimeout"); it != inv.args.end() && it->is_number()) {
    r.connect_timeout_ms = it->get<long>();
  }
  if (auto it = inv.args.find("maxRedirections"); it != inv.args.end() && it->is_number()) {
    r.max_redirections = std::max(0L, it->get<long>());
  }
  r.mark_last = read_flag(inv, "markLast");
  if (inv.body) r.body = inv.body;
  return r;
}

// A body the host reads from a local file: a song goes from the disk to the network without
// its bytes crossing the page.
struct FileRange {
  std::filesystem::path path;
  std::uint64_t offset = 0, length = 0;
};

std::optional<FileRange> read_body_file(const Invocation& inv) {
  auto it = inv.args.find("bodyFile");
  if (it == inv.args.end() || it->is_null()) return std::nullopt;
  const char* shape = "expected {path, offset, length} with a path and two byte counts";
  if (!it->is_object()) invalid(inv, "bodyFile", shape);
  auto path = it->find("path"), offset = it->find("offset"), length = it->find("length");
  if (path == it->end() || !path->is_string() || offset == it->end() || !offset->is_number_unsigned() ||
      length == it->end() || !length->is_number_unsigned()) {
    invalid(inv, "bodyFile", shape);
  }
  if (inv.body) throw CommandError("a request takes either a body or a body file, not both");
  FileRange range{path->get<std::string>(), offset->get<std::uint64_t>(), length->get<std::uint64_t>()};
  if (range.path.is_relative()) throw CommandError("forbidden path: " + range.path.string());
  return range;
}

[[noreturn]] void file_failure(const char* op, const std::filesystem::path& path, int error) {
  throw CommandError(std::string("failed to ") + op + " file at path " + path.string() + ": " + std::strerror(error));
}

// The open file the range is sent from as the request goes out; the whole range must lie
// within a regular file.
FileBody open_range(const FileRange& range) {
  // Non-blocking so that a named pipe cannot hold the open; it is refused below as not a file.
  const int fd = ::open(range.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) file_failure("open", range.path, errno);
  auto file = std::make_shared<OpenFile>(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) file_failure("read", range.path, errno);
  if (!S_ISREG(st.st_mode)) throw CommandError("not a file: " + range.path.string());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (range.offset > size || range.length > size - range.offset) {
    throw CommandError("bytes " + std::to_string(range.offset) + "+" + std::to_string(range.length) +
                       " lie beyond the end of " + range.path.string() + " (" + std::to_string(size) + " bytes)");
  }
  return FileBody{std::move(file), range.path.string(), range.offset, range.length};
}

// Registers the request; answers its id, or with `send` starts it and answers its head.
void created(FetchEngine& engine, FetchRequest request, bool send, const std::shared_ptr<Responder>& responder) {
  const std::uint64_t id = engine.create(std::move(request));
  if (send)
    engine.send(id, responder);
  else
    responder->resolve(id);
}

class HttpPlugin : public Plugin {
 public:
  explicit HttpPlugin(HttpScopeCheck check) : Plugin("http"), check_(std::move(check)) {
    // Every command only queues work for the transfer thread, so it runs right on the UI thread.
    on_async("fetch", [this](const Invocation& inv) {
      FetchRequest request = read_request(inv);
      if (auto refusal = check_(inv, request.url)) throw CommandError(*refusal);
      // The scope holds for every hop, or an open redirect on an admitted host would reach any address.
      Invocation caller;
      caller.command = inv.command;
      caller.window_label = inv.window_label;
      caller.url = inv.url;
      caller.app = inv.app;
      request.check_redirect = [check = check_, caller](const std::string& url) { return check(caller, url); };
      std::optional<FileRange> file = read_body_file(inv);
      // With `send` the request goes out at once and the answer is its head, one exchange fewer.
      const bool send = read_flag(inv, "send");
      if (!file) {
        created(*engine_, std::move(request), send, inv.responder);
        return;
      }
      // The same scope as reading the file through the file-system plugin, so no file the page
      // could not read itself leaves through a request.
      if (auto refusal = inv.app->context().acl.check_fs_path(file->path, inv.app->paths())) {
        throw CommandError(*refusal);
      }
      inv.app->runtime().spawn_blocking([engine = engine_, file = std::move(*file), request = std::move(request), send,
                                         responder = inv.responder]() mutable {
        try {
          request.body_file = open_range(file);
        } catch (const std::exception& e) {
          responder->reject(e.what());
          return;
        }
        created(*engine, std::move(request), send, responder);
      });
    });
    on_async("fetch_send", [this](const Invocation& inv) { engine_->send(arg_rid(inv), inv.responder); });
    on_async("fetch_read_body", [this](const Invocation& inv) {
      const std::optional<std::uint64_t> limit = arg_optional_u64(inv, "limit");
      if (limit && *limit == 0) invalid(inv, "limit", "a piece holds at least one byte");
      engine_->read_body(arg_rid(inv), inv.responder, limit ? static_cast<std::size_t>(*limit) : SIZE_MAX);
    });
    on_async("fetch_cancel", [this](const Invocation& inv) {
      engine_->cancel(arg_rid(inv));
      inv.responder->resolve(nullptr);
    });
    on_async("fetch_cancel_body", [this](const Invocation& inv) {
      engine_->cancel(arg_rid(inv));
      inv.responder->resolve(nullptr);
    });
  }

 private:
  HttpScopeCheck check_;
  // Shared with body-file reads still running on the blocking pool.
  std::shared_ptr<FetchEngine> engine_ = std::make_shared<FetchEngine>();
};

}  // namespace

std::optional<std::string> capability_http_check(const Invocation& inv, const std::string& url) {
  return inv.app->context().acl.check_http_url(url);
}

std::shared_ptr<Plugin> make_http_plugin(HttpScopeCheck check) {
  return std::make_shared<HttpPlugin>(std::move(check));
}

std::shared_ptr<Plugin> make_http_plugin() { return make_http_plugin(capability_http_check); }

}  // namespace hym::platform
