# Sourced by run.sh and bench.sh: a throw-away PostgreSQL cluster on a private
# socket with the schema applied to the database "hymnarion_template".
# Sets $work and the array psql_cmd; the cluster is removed on exit.

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
db_dir="$(dirname "$here")"
port="${PGTEST_PORT:-54329}"
pg_bin="${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}"

run_pg() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

cleanup_cluster() {
  run_pg "$pg_bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}

start_cluster() {
  work="$(mktemp -d /tmp/hymnarion-db-test.XXXXXX)"
  trap cleanup_cluster EXIT
  if [ "$(id -u)" = 0 ]; then chown postgres "$work"; fi
  run_pg "$pg_bin/initdb" -D "$work/data" -U postgres -A trust --no-sync >/dev/null
  run_pg "$pg_bin/pg_ctl" -D "$work/data" -w -l "$work/server.log" \
    -o "-k $work -p $port -c listen_addresses= -c fsync=off" start >/dev/null
  psql_cmd=(psql -X -q -h "$work" -p "$port" -U postgres)

  "${psql_cmd[@]}" -d postgres -v ON_ERROR_STOP=1 -c "create database hymnarion_template"
  local f
  for f in "$db_dir"/[0-9][0-9]_*.sql "$here/harness.sql"; do
    "${psql_cmd[@]}" -d hymnarion_template -v ON_ERROR_STOP=1 -f "$f"
  done
}

# A fresh database made from the template.
new_database() {
  "${psql_cmd[@]}" -d postgres -v ON_ERROR_STOP=1 -c "create database $1 template hymnarion_template"
}
