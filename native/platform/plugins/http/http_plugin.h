// The HTTP plugin: a fetch for the page over the native HTTP client, within the capability's
// address scope. Commands: fetch (registers a request and answers its id; the body comes as raw
// bytes, or as "bodyFile" {path, offset, length}, a byte range of a local file that the
// file-system scope admits for reading, which the host reads while it sends; with "send": true
// it also starts the request and answers the head, as fetch_send would; with "markLast": true
// each body piece ends in one byte more, 1 on the last piece, else 0), fetch_send
// (answers the head), fetch_read_body (answers body pieces as bytes, at most "limit" of them
// when given, an empty one at the end),
// fetch_cancel and fetch_cancel_body.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/plugin.h"

namespace hym::platform {

// nullopt when the address is admitted, else the refusal message.
using HttpScopeCheck = std::function<std::optional<std::string>(const Invocation&, const std::string& url)>;

// The address check of the application's capability.
std::optional<std::string> capability_http_check(const Invocation& inv, const std::string& url);

std::shared_ptr<Plugin> make_http_plugin(HttpScopeCheck check);

}  // namespace hym::platform
