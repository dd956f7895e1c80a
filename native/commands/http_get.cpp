/*
 * Performs one GET with libcurl and passes the answer to the request's callbacks. Header lines
 * update a Transfer until the final response's head is complete; on_head then sees it once, and
 * on_body gets the data as it arrives. Either callback can stop the transfer by returning a text.
 * http_get finally sorts the result into client, request, stream or callback failure.
 */
#include "commands/http_get.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <string_view>

#include "platform/core/curl_defaults.h"

namespace hym::commands {
namespace {

bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Header names must be tokens; values may hold tabs but no other control character.
std::optional<std::string> header_fault(const std::string& name, const std::string& value) {
  if (name.empty()) return "empty header name";
  for (unsigned char c : name)
    if (!is_token_char(c)) return "invalid header name";
  // CR and LF are among the refused characters; passed on, they would end the line and turn the
  // rest of the value into further headers.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return "invalid header value for " + name;
  return std::nullopt;
}

// The state shared by the two curl callbacks and http_get, which owns it on its stack for the
// whole transfer.
struct Transfer {
  const HttpGetRequest* request = nullptr;
  long status = 0;
  bool has_location = false;
  std::optional<std::uint64_t> content_length;
  bool head_done = false;
  std::optional<std::string> callback_error;

  bool deliver_head() {
    // Set before the callback runs, so the head is delivered at most once even when it is refused.
    head_done = true;
    if (!request->on_head) return true;
    callback_error = request->on_head(HttpHead{status, content_length});
    return !callback_error;
  }
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Sees every head line of every response, redirects included. The head of the response that
// the client will not follow is the final one.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (transfer.head_done) return length;  // trailers
  std::string_view line(data, length);
  if (starts_with_nocase(line, "http/")) {
    // A status line starts a new response. Without the reset, the Location or length of a redirect
    // would be taken for that of the page it leads to.
    transfer.status = 0;
    transfer.has_location = false;
    transfer.content_length.reset();
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      // The three characters after the first space: "HTTP/1.1 404 Not Found" gives "404", added up
      // as 4, 40, 404.
      std::string_view code = line.substr(space + 1, 3);
      long value = 0;
      for (char c : code) value = std::isdigit(static_cast<unsigned char>(c)) ? value * 10 + (c - '0') : value;
      transfer.status = value;
    }
  } else if (starts_with_nocase(line, "location:")) {
    transfer.has_location = !trimmed(line.substr(9)).empty();
  } else if (starts_with_nocase(line, "content-length:")) {
    std::string_view digits = trimmed(line.substr(15));
    std::uint64_t value = 0;
    // Nineteen digits always fit, as the largest such number is below 2^64. A longer or
    // non-numeric text may give a meaningless value in the loop, but it is then discarded and the
    // length stays unknown.
    bool valid = !digits.empty() && digits.size() <= 19;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) valid = false;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (valid) transfer.content_length = value;
  } else if (trimmed(line).empty()) {
    // The empty line ends a head. A 1xx answer is followed by another response, and so is a 3xx
    // with a Location; a 304 without one is final and is delivered.
    bool interim = transfer.status >= 100 && transfer.status < 200;
    bool followed = transfer.status >= 300 && transfer.status < 400 && transfer.has_location;
    // Returning fewer bytes than were given makes curl abort the transfer.
    if (!interim && !followed && !transfer.deliver_head()) return 0;
  }
  return length;
}

std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  // Makes sure that on_body never runs before on_head has accepted the response.
  if (!transfer.head_done && !transfer.deliver_head()) return CURL_WRITEFUNC_ERROR;
  if (transfer.request->on_body) {
    transfer.callback_error = transfer.request->on_body(data, length);
    if (transfer.callback_error) return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpOutcome http_get(const HttpGetRequest& request) {
  platform::init_curl();

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return {HttpFailure::client, "the HTTP client could not be created"};

  // The client reads the address as a C string; a NUL byte would silently shorten it.
  if (request.url.find('\0') != std::string::npos) return {HttpFailure::request, "URL holds a NUL byte"};

  std::unique_ptr<curl_slist, CurlFree> header_list;
  for (const auto& [name, value] : request.headers) {
    if (auto fault = header_fault(name, value)) return {HttpFailure::request, *fault};
    // "Name;" is how the client sends a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // On failure the existing list is unchanged and header_list still frees it.
    curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
    if (extended == nullptr) return {HttpFailure::client, "out of memory"};
    static_cast<void>(header_list.release());  // the longer list starts with the same entry
    header_list.reset(extended);
  }

  Transfer transfer;
  transfer.request = &request;
  char error_buffer[CURL_ERROR_SIZE] = "";
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  platform::restrict_curl_to_http(handle);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // Keeps a proxy's answer to CONNECT away from on_header_line, which would otherwise take its 200
  // for the final head.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  // curl keeps the pointer and does not copy the list, so header_list must live until the transfer
  // is over.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body_data);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (request.stall_timeout) {
    // Less than 1 byte per second over the whole stall time ends the transfer with a timeout; a
    // slow but moving download goes on.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout->count()));
  }

  CURLcode result = curl_easy_perform(handle);
  // Comes before the check of the curl result: a refusing callback also makes curl report an
  // error, whose general text would hide the callback's own.
  if (transfer.callback_error) return {HttpFailure::callback, *transfer.callback_error};
  if (result != CURLE_OK) {
    std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
    // A failure before the head was delivered counts as the request's, a later one as the
    // stream's. The last field tells whether a time limit was the cause.
    return {transfer.head_done ? HttpFailure::stream : HttpFailure::request, message,
            result == CURLE_OPERATION_TIMEDOUT};
  }
  if (!transfer.head_done) {
    // A response without a body whose head ended the transfer: take the status from the client.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.status);
    if (!transfer.deliver_head()) return {HttpFailure::callback, *transfer.callback_error};
  }
  return {};
}

}  // namespace hym::commands
