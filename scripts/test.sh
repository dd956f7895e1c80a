#!/usr/bin/env bash
# Sets up, builds and runs every test tier: clang-tidy, native (CTest), front end (Vitest),
# backend contract tests and end-to-end tests of the real program under Xvfb.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HYM_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" || exit 1
"$root/scripts/build.sh" || exit 1

failed=()
tier() { local name=$1; shift; echo "=== $name"; if "$@"; then echo "=== $name: ok"; else echo "=== $name: FAILED"; failed+=("$name"); fi; }

tier check "$root/scripts/check.sh"
tier tidy "$root/scripts/tidy.sh"
tier native "$root/scripts/headless.sh" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
tier web-integration bash -c "cd '$root/web' && npm run test:integration --silent"
[[ -x "$root/backend/db/tests/run.sh" ]] && tier backend-db "$root/backend/db/tests/run.sh"
[[ -x "$root/backend/scripts/test.sh" ]] && tier backend "$root/backend/scripts/test.sh"
[[ -x "$root/tests/e2e/run.sh" ]] && tier e2e "$root/tests/e2e/run.sh"
[[ -x "$root/tests/e2e/bench/smoke.sh" ]] && tier bench-smoke "$root/tests/e2e/bench/smoke.sh"

if ((${#failed[@]})); then echo "FAILED tiers: ${failed[*]}"; exit 1; fi
echo "all test tiers passed"
