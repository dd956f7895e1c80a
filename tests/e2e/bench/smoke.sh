#!/usr/bin/env bash
# Every benchmark once, short and at a small size (HYM_BENCH_SMOKE=1), so that one that no longer
# runs fails here instead of rotting unseen; the figures it prints are not judged. Several start a
# backend stand-in on the default port, so each runs with a loopback and a display of its own.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${HYM_BUILD_DIR:-$root/build}
display=()
[[ -z "${DISPLAY:-}" ]] && display=("$root/scripts/headless.sh")
own=("$here/../isolated.sh" "${display[@]}")
export HYM_BENCH_SMOKE=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=()
bench() {
  local name=$1
  shift
  local start=$SECONDS
  if "$@" >"$log" 2>&1; then
    echo "--- $name: ran ($((SECONDS - start)) s)"
  else
    echo "--- $name: FAILED ($((SECONDS - start)) s)"
    tail -n 30 "$log"
    failed+=("$name")
  fi
}

bench assets_bench "$build/native/config/assets_bench"
bench hym_commands_bench "$build/native/commands/hym_commands_bench" 1
for file in "$here"/*_bench.mjs; do
  bench "$(basename "$file")" "${own[@]}" node "$file"
done
bench sync-pass.bench.mjs "${own[@]}" bash -c "cd '$root/web' && node core/bench/sync-pass.bench.mjs"
bench select.bench.mjs "${own[@]}" bash -c "cd '$root/web' && node core/bench/select.bench.mjs"
bench bench-gateway.sh "${own[@]}" env HYM_BENCH_SONGS=20 HYM_BENCH_RUNS=2 "$root/backend/scripts/bench-gateway.sh"
bench load.sh "${own[@]}" env HYM_LOAD_CLIENTS=2 HYM_LOAD_REQUESTS=5 HYM_LOAD_SONGS=20 "$root/backend/scripts/load.sh"

if ((${#failed[@]})); then echo "benchmarks that did not run: ${failed[*]}"; exit 1; fi
