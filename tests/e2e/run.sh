#!/usr/bin/env bash
# End-to-end tests: the built program under Xvfb, driven through WebKitGTK's WebDriver.
# Each file runs on its own and once: a test waits on states, never on times, so a failure is a
# finding, never something to run again.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [[ -z "${DISPLAY:-}" ]]; then
  exec timeout 2700 xvfb-run -a -s "-screen 0 1600x1000x24" "$here/run.sh"
fi
failed=()
for file in *.test.mjs; do
  node --test --test-concurrency=1 "$file" || failed+=("$file")
done
if ((${#failed[@]})); then echo "end-to-end files failed: ${failed[*]}"; exit 1; fi
