// Global shortcuts as raw X11 key grabs on a connection and thread of their own, with
// detectable auto-repeat: a held key gives presses and one release, never fake releases.
#pragma once

#include <memory>

#include "platform/plugins/global_shortcut/global_shortcut.h"

namespace hym::platform {

// Connects lazily on the first registration; without a display every registration fails.
std::shared_ptr<GlobalShortcuts> make_x11_shortcuts();

}  // namespace hym::platform
