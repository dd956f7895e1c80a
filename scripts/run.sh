#!/usr/bin/env bash
# Sets up, builds and starts Hymnarion with the local backend stand-in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [[ -x "$root/backend/scripts/start.sh" ]]; then "$root/backend/scripts/start.sh"; fi
bin=${HYM_BUILD_DIR:-$root/build}/hymnarion
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display, starting under Xvfb"
  exec "$root/scripts/headless.sh" "$bin" "$@"
fi
exec "$bin" "$@"
