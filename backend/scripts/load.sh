#!/usr/bin/env bash
# Load figures of the stand-in (not a test): a mixed read and procedure
# workload from concurrent clients, and the selects of a synchronisation pass
# for a large organisation. Runs against a throw-away stand-in.
#   HYM_LOAD_CLIENTS (20), HYM_LOAD_REQUESTS per client (250), HYM_LOAD_SONGS (2000),
#   HYM_LOAD_HOG_READS (60, large reads one user sends at once)
set -uo pipefail
source "$(dirname "$0")/lib.sh"

start_throwaway || exit 1
cd "$backend" && node --import tsx scripts/load.ts
