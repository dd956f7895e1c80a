#!/usr/bin/env bash
# Applies the backend schema to a throw-away PostgreSQL cluster and runs every
# tests/*.test.sql file in a fresh copy of it. Prints "N passed, N failed".
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
db_dir="$(dirname "$here")"
port="${PGTEST_PORT:-54329}"
pg_bin="${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}"

work="$(mktemp -d /tmp/hymnarion-db-test.XXXXXX)"
run_pg() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
cleanup() {
  run_pg "$pg_bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$(id -u)" = 0 ]; then chown postgres "$work"; fi

run_pg "$pg_bin/initdb" -D "$work/data" -U postgres -A trust --no-sync >/dev/null
run_pg "$pg_bin/pg_ctl" -D "$work/data" -w -l "$work/server.log" \
  -o "-k $work -p $port -c listen_addresses= -c fsync=off" start >/dev/null

psql_cmd=(psql -X -q -h "$work" -p "$port" -U postgres)

"${psql_cmd[@]}" -d postgres -v ON_ERROR_STOP=1 -c "create database hymnarion_template"
for f in "$db_dir"/[0-9][0-9]_*.sql; do
  "${psql_cmd[@]}" -d hymnarion_template -v ON_ERROR_STOP=1 -f "$f"
done
"${psql_cmd[@]}" -d hymnarion_template -v ON_ERROR_STOP=1 -f "$here/harness.sql"

passed=0
failed=0
for t in "$here"/*.test.sql; do
  name="$(basename "$t" .test.sql)"
  db="t_${name//[^a-zA-Z0-9]/_}"
  "${psql_cmd[@]}" -d postgres -v ON_ERROR_STOP=1 -c "create database $db template hymnarion_template"
  # Errors outside the assertion helpers are failures too.
  errors=$("${psql_cmd[@]}" -d "$db" -f "$t" 2>&1 >/dev/null | tee "$work/$name.err" | grep -c 'ERROR:' || true)
  read -r ok bad < <("${psql_cmd[@]}" -d "$db" -At -F ' ' \
    -c "select count(*) filter (where ok), count(*) filter (where not ok) from tests.results")
  if [ "$bad" != 0 ] || [ "$errors" != 0 ]; then
    echo "FAIL $name"
    grep -E 'ERROR:|WARNING:' "$work/$name.err" | sed 's/^/  /' || true
  else
    echo "ok   $name ($ok checks)"
  fi
  passed=$((passed + ok))
  failed=$((failed + bad + errors))
done

# Realtime notifications are only delivered on commit, to a listening session.
"${psql_cmd[@]}" -d postgres -v ON_ERROR_STOP=1 -c "create database t_realtime template hymnarion_template"
if bash "$here/realtime.sh" "${psql_cmd[@]}" -d t_realtime; then
  echo "ok   realtime"
  passed=$((passed + 1))
else
  echo "FAIL realtime"
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
