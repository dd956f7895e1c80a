// Per-run secrets: the asset server's path token, the IPC token, style nonces.
#pragma once

#include <cstddef>
#include <string>

namespace hym::platform {

// `bytes` bytes from the kernel's random source, as lower-case hexadecimal digits.
std::string random_token(std::size_t bytes);

}  // namespace hym::platform
