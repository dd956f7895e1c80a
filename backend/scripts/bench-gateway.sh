#!/usr/bin/env bash
# Speed of the gateway next to its database (not a test): a select of 2,000
# songs through the gateway against the same statement in psql, printed with
# their ratio. Runs against a throw-away stand-in.
#   HYM_BENCH_SONGS (2000), HYM_BENCH_RUNS (30)
set -uo pipefail
source "$(dirname "$0")/lib.sh"

start_throwaway || exit 1
cd "$backend" && node --import tsx scripts/bench-gateway.ts || { tail -n 20 "$HYM_BACKEND_DATA/gateway.log"; exit 1; }
