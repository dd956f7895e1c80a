// Ordering of semantic versions, as the update feed's "version" is compared with the app's.
#pragma once

#include <string>

#include "platform/core/app_context.h"

namespace hym::platform {

// Negative, zero or positive as a is older than, the same as or newer than b (build
// metadata does not count; a pre-release is older than its release).
int compare_versions(const SemVer& a, const SemVer& b);

// The feed's version, with a leading "v" allowed; throws std::runtime_error when invalid.
SemVer parse_feed_version(std::string text);

}  // namespace hym::platform
