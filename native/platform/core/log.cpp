/*
 * Writes prefixed lines to the error stream, debug lines only when enabled.
 */
#include "log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hym::platform {

bool debug_enabled() {
  // Read once, at first use: later changes to HYM_LOG have no effect.
  static const bool on = [] {
    const char* v = std::getenv("HYM_LOG");
    return v && std::strcmp(v, "debug") == 0;
  }();
  return on;
}

void log_debug(const std::string& line) {
  if (debug_enabled()) std::fprintf(stderr, "[debug] %s\n", line.c_str());
}

void log_warn(const std::string& line) { std::fprintf(stderr, "[warn] %s\n", line.c_str()); }

}  // namespace hym::platform
