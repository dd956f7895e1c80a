#!/usr/bin/env bash
# Contract tests: starts a throw-away stand-in (its own data folder and ports,
# so a running stand-in is not disturbed), runs the tests with the real client
# library against it, and removes it again. Exits non-zero when a test fails.
set -uo pipefail
backend=$(cd "$(dirname "$0")/.." && pwd)

free_port() { node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"; }

export HYM_BACKEND_DATA=$(mktemp -d /tmp/hymnarion-backend-test.XXXXXX)
export HYM_BACKEND_PORT=$(free_port)
export HYM_PG_PORT=$(free_port)
cleanup() {
  "$backend/scripts/stop.sh" >/dev/null 2>&1
  rm -rf "$HYM_BACKEND_DATA"
}
trap cleanup EXIT

(cd "$backend" && [[ -d node_modules ]] || npm ci --no-audit --no-fund --loglevel=error) || exit 1
"$backend/scripts/start.sh" || { cat "$HYM_BACKEND_DATA/gateway.log" 2>/dev/null; exit 1; }

cd "$backend"
tests=(tests/*.test.ts)
if [[ $# -gt 0 ]]; then tests=("$@"); fi
node --import tsx --test --test-concurrency=4 "${tests[@]}"
rc=$?
if ((rc != 0)); then
  echo "--- gateway log (last lines)"
  tail -n 40 "$HYM_BACKEND_DATA/gateway.log"
fi
exit $rc
