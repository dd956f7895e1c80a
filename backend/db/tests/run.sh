#!/usr/bin/env bash
# Applies the backend schema to a throw-away PostgreSQL cluster and runs every
# tests/*.test.sql file in a fresh copy of it. Prints "N passed, N failed".
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/cluster.sh"
start_cluster

passed=0
failed=0
for t in "$here"/*.test.sql; do
  name="$(basename "$t" .test.sql)"
  db="t_${name//[^a-zA-Z0-9]/_}"
  new_database "$db"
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
new_database t_realtime
if bash "$here/realtime.sh" "${psql_cmd[@]}" -d t_realtime; then
  echo "ok   realtime"
  passed=$((passed + 1))
else
  echo "FAIL realtime"
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
