// Prints the cost of looking up and unpacking the script bundle from the embedded table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config/assets.h"

using namespace hym::platform;
using hym::config::generated_assets;

// Picks one script from the table, then times its lookup and its unpacking separately over many
// rounds. Exits with 1 when there is no script or a round cannot find or unpack it.
int main() {
  EmbeddedAssets assets(&generated_assets());
  std::string bundle;
  std::size_t stored = 0;
  assets.iterate([&](std::string_view path, const AssetEntry& e) {
    // The size test keeps the subtraction from wrapping below zero. If several scripts match, the
    // last one visited is measured.
    if (path.rfind("/assets/", 0) == 0 && path.size() > 3 && path.substr(path.size() - 3) == ".js") {
      bundle = std::string(path);
      stored = e.data_len;
    }
  });
  if (bundle.empty()) {
    std::fprintf(stderr, "no script bundle in the table\n");
    return 1;
  }
  const int rounds = 200;
  std::vector<double> lookup_us, unpack_us;
  std::size_t size = 0;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    const AssetEntry* e = assets.data()->files.find(bundle);
    auto t1 = std::chrono::steady_clock::now();
    auto bytes = assets.get(bundle);
    auto t2 = std::chrono::steady_clock::now();
    if (!e || !bytes) return 1;
    size = bytes->size();
    lookup_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    unpack_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  // Sorting lets the figures be read by position: with 200 rounds the median is element 100 and
  // the p99 element 198.
  std::sort(lookup_us.begin(), lookup_us.end());
  std::sort(unpack_us.begin(), unpack_us.end());
  const double median_unpack = unpack_us[rounds / 2];
  std::printf("bundle %s: %zu bytes stored, %zu unpacked\n", bundle.c_str(), stored, size);
  std::printf("lookup: median %.3f us, p99 %.3f us\n", lookup_us[rounds / 2], lookup_us[rounds * 99 / 100]);
  std::printf("unpack: median %.1f us, p99 %.1f us, %.0f MB/s\n", median_unpack, unpack_us[rounds * 99 / 100],
              size / median_unpack);
  return 0;
}
