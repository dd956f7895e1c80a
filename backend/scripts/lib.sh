# Shared settings of the stand-in's scripts (sourced, not run).
backend=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DATA=${HYM_BACKEND_DATA:-$backend/.data}
PORT=${HYM_BACKEND_PORT:-54321}
PG_PORT=${HYM_PG_PORT:-54329}
PGDATA_DIR=$DATA/pg
SOCKET_DIR=$DATA/run
PG_BIN=${HYM_PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
[[ -n $PG_BIN && -x $PG_BIN/pg_ctl ]] || PG_BIN=$(dirname "$(command -v pg_ctl 2>/dev/null || echo /nonexistent/pg_ctl)")

# initdb refuses to run as root: the cluster then belongs to the postgres OS user.
as_pg_owner() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_running() {
  [[ -f $PGDATA_DIR/PG_VERSION ]] && as_pg_owner "$PG_BIN/pg_ctl" -D "$PGDATA_DIR" status >/dev/null 2>&1
}

gateway_pid() {
  local pid
  [[ -f $DATA/gateway.pid ]] || return 1
  pid=$(cat "$DATA/gateway.pid")
  # Only a live process of our own gateway counts (the number may have been reused).
  [[ -n $pid ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'gateway/src/main.ts' && echo "$pid"
}

gateway_answers() {
  node -e "fetch('http://127.0.0.1:$PORT/rest/v1/',{method:'HEAD'}).then(()=>process.exit(0),()=>process.exit(1))" 2>/dev/null
}

free_port() {
  node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"
}

# Starts a stand-in of its own in a fresh temporary folder on free ports, so a
# running one is not disturbed; it is stopped and removed when the script exits.
start_throwaway() {
  export HYM_BACKEND_DATA HYM_BACKEND_PORT HYM_PG_PORT
  HYM_BACKEND_DATA=$(mktemp -d /tmp/hymnarion-backend-test.XXXXXX)
  HYM_BACKEND_PORT=$(free_port)
  HYM_PG_PORT=$(free_port)
  DATA=$HYM_BACKEND_DATA PORT=$HYM_BACKEND_PORT PG_PORT=$HYM_PG_PORT
  PGDATA_DIR=$DATA/pg SOCKET_DIR=$DATA/run
  trap '"$backend/scripts/stop.sh" >/dev/null 2>&1; rm -rf "$HYM_BACKEND_DATA"' EXIT
  "$backend/scripts/start.sh" || { cat "$HYM_BACKEND_DATA/gateway.log" 2>/dev/null; return 1; }
}
