#!/usr/bin/env bash
# Starts the local backend stand-in: PostgreSQL on a private socket in the data
# folder (created and loaded with the schema on first start) and the gateway on
# 127.0.0.1. Running it again while everything runs changes nothing.
#   --reset   throw the data folder away and start from an empty database
# Settings: HYM_BACKEND_DATA (data folder), HYM_BACKEND_PORT, HYM_PG_PORT.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

if [[ ${1:-} == --reset ]]; then
  "$backend/scripts/stop.sh" >/dev/null
  rm -rf "$DATA"
fi

[[ -x $PG_BIN/initdb ]] || { echo "start: PostgreSQL programs not found (install the postgresql package)" >&2; exit 1; }
if [[ ! -d $backend/node_modules ]]; then
  (cd "$backend" && npm ci --no-audit --no-fund --loglevel=error)
fi

schema_files() {
  ls "$backend"/db/*.sql 2>/dev/null | LC_ALL=C sort
  ls "$backend"/gateway/sql/*.sql | LC_ALL=C sort
}
schema_digest() { schema_files | while IFS= read -r f; do cat "$f"; done | sha256sum | cut -d' ' -f1; }

fresh=0
mkdir -p "$DATA/storage"
# The postgres OS user must be able to reach its folders inside.
if [[ $(id -u) -eq 0 ]]; then
  chmod 755 "$DATA"
  runuser -u postgres -- test -x "$DATA" || {
    echo "start: the postgres user cannot reach $DATA (a parent folder is closed to it); set HYM_BACKEND_DATA to a folder it can reach" >&2
    exit 1
  }
fi
# A cluster without a recorded schema was cut short while being made: make it again.
if [[ ! -f $PGDATA_DIR/PG_VERSION || ! -f $DATA/schema.sha256 ]]; then
  fresh=1
  if pg_running; then as_pg_owner "$PG_BIN/pg_ctl" -D "$PGDATA_DIR" -m fast -w stop >/dev/null; fi
  rm -rf "$PGDATA_DIR" "$DATA/schema.log"
  mkdir -p "$PGDATA_DIR" "$SOCKET_DIR"
  chmod 700 "$PGDATA_DIR" "$SOCKET_DIR"
  [[ $(id -u) -eq 0 ]] && chown postgres:postgres "$PGDATA_DIR" "$SOCKET_DIR"
  as_pg_owner "$PG_BIN/initdb" -D "$PGDATA_DIR" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$DATA/initdb.log" 2>&1 \
    || { echo "start: initdb failed, see $DATA/initdb.log" >&2; exit 1; }
fi

if ! pg_running; then
  # No TCP listener: only the owner of the socket folder can connect.
  as_pg_owner "$PG_BIN/pg_ctl" -D "$PGDATA_DIR" -l "$PGDATA_DIR/postgres.log" -w -t 60 \
    -o "-c listen_addresses='' -k '$SOCKET_DIR' -p $PG_PORT -c unix_socket_permissions=0700 -c fsync=off" start >/dev/null \
    || { echo "start: PostgreSQL did not start, see $PGDATA_DIR/postgres.log" >&2; exit 1; }
fi

psql_run() { "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$SOCKET_DIR" -p "$PG_PORT" -U postgres -d postgres "$@"; }

if ((fresh)); then
  while read -r file; do
    if ! psql_run --single-transaction -f "$file" >>"$DATA/schema.log" 2>&1; then
      echo "start: applying $file failed, see $DATA/schema.log" >&2
      as_pg_owner "$PG_BIN/pg_ctl" -D "$PGDATA_DIR" -m fast stop >/dev/null || true
      rm -rf "$PGDATA_DIR"   # the next start tries again from scratch
      exit 1
    fi
  done < <(schema_files)
  schema_digest >"$DATA/schema.sha256"
elif [[ $(cat "$DATA/schema.sha256" 2>/dev/null) != "$(schema_digest)" ]]; then
  echo "start: the schema files changed since this database was made; run 'backend/scripts/start.sh --reset' to rebuild it" >&2
fi

if ! gateway_pid >/dev/null; then
  if gateway_answers; then
    echo "start: port $PORT is already in use by another program (set HYM_BACKEND_PORT)" >&2
    exit 1
  fi
  cd "$backend"
  HYM_BACKEND_DATA=$DATA HYM_BACKEND_PORT=$PORT HYM_PG_PORT=$PG_PORT HYM_PG_HOST=$SOCKET_DIR \
    setsid node node_modules/tsx/dist/cli.mjs gateway/src/main.ts >>"$DATA/gateway.log" 2>&1 </dev/null &
  echo $! >"$DATA/gateway.pid"
fi

for _ in $(seq 1 100); do
  gateway_answers && break
  gateway_pid >/dev/null || { echo "start: the gateway stopped, see $DATA/gateway.log" >&2; tail -n 20 "$DATA/gateway.log" >&2; exit 1; }
  sleep 0.2
done
gateway_answers || { echo "start: the gateway does not answer on port $PORT, see $DATA/gateway.log" >&2; exit 1; }

echo "backend stand-in running on http://127.0.0.1:$PORT"
echo "  database: socket $SOCKET_DIR port $PG_PORT, log $PGDATA_DIR/postgres.log"
echo "  gateway log: $DATA/gateway.log"
echo "  public storage objects: $DATA/storage/<bucket>/<path>"
