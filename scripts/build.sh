#!/usr/bin/env bash
# Builds the front end (web/dist) and then the native program, which embeds it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HYM_BUILD_DIR:-$root/build}
type=${HYM_BUILD_TYPE:-RelWithDebInfo}
(cd "$root/web" && npm run --silent build)
# A new build folder gets Ninja and Clang, which build the native code in much less time than
# Make and GCC; a folder configured before keeps what it has.
generator=()
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  command -v ninja >/dev/null && generator+=(-G Ninja)
  command -v clang++ >/dev/null && generator+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="$type" -DHYM_WEB_DIST="$root/web/dist" >/dev/null
cmake --build "$build" -j"$(nproc)"
