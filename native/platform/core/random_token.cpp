/*
 * Yields two digits per byte, and an empty string for zero bytes.
 */
#include "platform/core/random_token.h"

#include <random>

namespace hym::platform {

std::string random_token(std::size_t bytes) {
  std::random_device rd;  // the kernel's random source
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    // The low 8 bits are kept: 0xa7 becomes "a7".
    unsigned v = rd() & 0xff;
    out += hex[v >> 4];
    out += hex[v & 15];
  }
  return out;
}

}  // namespace hym::platform
