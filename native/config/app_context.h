// This application's context: its identity, window, policy, plugin configuration and
// capability, built into the executable.
#pragma once

#include "platform/core/app_context.h"

namespace hym::config {

// Who the program is, known before the context is built: the start-up hand-over of deep links
// and the crash reporter's release name need it first.
struct Identity {
  const char* product_name;  // "Hymnarion"
  const char* identifier;    // names the folders, the deep-link socket and the desktop entry
  const char* version;       // the project's version, from the build
  const char* package_name;  // the release name's prefix
  const char* url_scheme;    // the deep-link scheme
};
const Identity& identity();
// "<package_name>@<version>", the crash reports' release.
std::string release_name();

// Builds the context around the embedded-assets record. Reads nothing at run time.
platform::AppContext build_app_context(platform::EmbeddedAssets assets);
// Body of the context thread: calls build_app_context once and hands the result back.
platform::AppContext run_context_thread(platform::EmbeddedAssets assets);

}  // namespace hym::config
