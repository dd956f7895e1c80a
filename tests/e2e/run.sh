#!/usr/bin/env bash
# End-to-end tests: the built program under Xvfb, driven through WebKitGTK's WebDriver.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
tests=(*.test.mjs)
if [[ -n "${DISPLAY:-}" ]]; then
  exec timeout 2700 node --test --test-concurrency=1 "${tests[@]}"
fi
exec timeout 2700 xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 "${tests[@]}"
