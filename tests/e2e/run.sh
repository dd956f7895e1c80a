#!/usr/bin/env bash
# End-to-end tests: the built program under Xvfb, driven through WebKitGTK's WebDriver.
# Each file runs on its own; a file that fails runs once more, because the web view's software
# renderer under Xvfb now and then crashes a web process, and a second failure is a real one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [[ -z "${DISPLAY:-}" ]]; then
  exec timeout 2700 xvfb-run -a -s "-screen 0 1600x1000x24" "$here/run.sh"
fi
failed=()
for file in *.test.mjs; do
  if node --test --test-concurrency=1 "$file"; then continue; fi
  echo "=== $file failed; running it once more"
  node --test --test-concurrency=1 "$file" || failed+=("$file")
done
if ((${#failed[@]})); then echo "end-to-end files failed twice: ${failed[*]}"; exit 1; fi
