// The application's embedded files and window icon, generated at build time from the
// front-end build (native/tools/gen_assets).
#pragma once

#include <cstdint>

#include "platform/core/assets.h"

namespace hym::config {

const platform::EmbeddedAssetsData& generated_assets();
const std::uint8_t* generated_window_icon();  // 32 x 32 RGBA

}  // namespace hym::config
