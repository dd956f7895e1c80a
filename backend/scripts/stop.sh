#!/usr/bin/env bash
# Stops the gateway and PostgreSQL of the local backend stand-in (settings as for start.sh).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

if pid=$(gateway_pid); then
  kill "$pid"
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
fi
rm -f "$DATA/gateway.pid"
if pg_running; then
  as_pg_owner "$PG_BIN/pg_ctl" -D "$PGDATA_DIR" -m fast -w stop >/dev/null
fi
echo "backend stand-in stopped"
