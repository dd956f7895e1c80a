// Content types by file extension, for the app scheme's embedded assets and the asset
// server's local files.
#pragma once

#include <string>
#include <string_view>

namespace hym::platform {

// The type of an embedded asset of the page; "application/octet-stream" when unknown.
std::string mime_type_for(std::string_view path);
// The type of a local file handed out by the asset server. Documents, scripts, styles and
// fonts are only ever the page's own assets: a local file of that kind goes out as
// "application/octet-stream", so nothing that the loopback origin serves can run.
std::string local_file_type_for(std::string_view path);

}  // namespace hym::platform
