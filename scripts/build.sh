#!/usr/bin/env bash
# Builds the front end (web/dist) and then the native program, which embeds it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HYM_BUILD_DIR:-$root/build}
type=${HYM_BUILD_TYPE:-RelWithDebInfo}
(cd "$root/web" && npm run --silent build)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="$type" -DHYM_WEB_DIST="$root/web/dist" >/dev/null
cmake --build "$build" -j"$(nproc)"
