// Paths that CTest hands the tests in their environment (cmake/HymTesting.cmake): keeping them
// off the compile line keeps the compiler cache valid across clones.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace hym::testing {

inline std::string test_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set: run the test through ctest");
  return value;
}

}  // namespace hym::testing
