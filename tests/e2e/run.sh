#!/usr/bin/env bash
# End-to-end tests: the built program under Xvfb, driven through WebKitGTK's WebDriver.
# Each file runs on its own and once, with a loopback and a display of its own: a test waits on
# states, never on times, so a failure is a finding, never something to run again.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [[ -z "${HYM_E2E_TIMED:-}" ]]; then
  HYM_E2E_TIMED=1 exec timeout 2700 "$here/run.sh" "$@"
fi
display=()
[[ -z "${DISPLAY:-}" ]] && display=("$here/../../scripts/headless.sh")
failed=()
for file in *.test.mjs; do
  "$here/isolated.sh" "${display[@]}" node --test --test-concurrency=1 "$file" || failed+=("$file")
done
if ((${#failed[@]})); then echo "end-to-end files failed: ${failed[*]}"; exit 1; fi
