#!/usr/bin/env bash
# The fast checks, run before every test tier: type check (front end and backend), lint,
# format check and the front end's unit tests. They run side by side, each printing its output
# when it ends; the script fails when any of them did. The type checks keep their caches in the
# build folder; lint has none, because a cached file would keep an import cycle that another
# file broke.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HYM_BUILD_DIR:-$root/build}
mkdir -p "$build"
cd "$root"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

names=()
check() {
  local name=$1
  shift
  names+=("$name")
  ("$@" >"$logs/$name.log" 2>&1; echo $? >"$logs/$name.rc") &
}

tsc=web/node_modules/.bin/tsc
check typecheck-web "$tsc" --noEmit -p web/tsconfig.json --incremental --tsBuildInfoFile "$build/tsc-web.tsbuildinfo"
check typecheck-backend "$tsc" --noEmit -p backend/tsconfig.json --incremental --tsBuildInfoFile "$build/tsc-backend.tsbuildinfo"
check lint web/node_modules/.bin/eslint -c web/eslint.config.js web backend/gateway tests
check format scripts/format.sh --check
check unit bash -c "cd web && node_modules/.bin/vitest run --reporter=dot --silent=passed-only"
wait

failed=()
for name in "${names[@]}"; do
  echo "=== check $name"
  cat "$logs/$name.log"
  if [[ $(cat "$logs/$name.rc") != 0 ]]; then
    echo "=== check $name: FAILED"
    failed+=("$name")
  fi
done
if ((${#failed[@]})); then echo "FAILED checks: ${failed[*]}"; exit 1; fi
echo "all checks passed"
