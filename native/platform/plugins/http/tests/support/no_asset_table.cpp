// Plugin tests build the real context without the generated asset table (a build product of
// the front end); the window icon is the only piece of it the context refers to.
#include <cstdint>

namespace hym::config {
const std::uint8_t* generated_window_icon() {
  static const std::uint8_t icon[32 * 32 * 4] = {};
  return icon;
}
}  // namespace hym::config
