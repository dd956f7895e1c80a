#!/usr/bin/env bash
# Contract tests: the real client library against a throw-away stand-in (its
# own data folder and ports). Exits non-zero when a test fails.
#   test.sh [test files...]   (default: every tests/*.test.ts)
set -uo pipefail
source "$(dirname "$0")/lib.sh"

cd "$backend"
[[ -d node_modules ]] || npm ci --no-audit --no-fund --loglevel=error || exit 1
node_modules/.bin/tsc --noEmit -p . || { echo "type check failed"; exit 1; }
start_throwaway || exit 1

tests=(tests/*.test.ts)
if [[ $# -gt 0 ]]; then tests=("$@"); fi
node --import tsx --test --test-concurrency=4 "${tests[@]}"
rc=$?
if ((rc != 0)); then
  echo "--- gateway log (last lines)"
  tail -n 40 "$HYM_BACKEND_DATA/gateway.log"
fi
exit $rc
