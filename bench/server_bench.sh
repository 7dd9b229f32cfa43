#!/usr/bin/env bash
# The LAN server (`qelo --serve`) side by side with a minimal Node.js + better-sqlite3 server
# answering the same requests, both measured in this run on 127.0.0.1 with wrk: /api/health,
# /api/productos over 2,000 and 20,000 products, and a keyed /api/query of one product by its
# primary key, at 32 connections and at 1. Prints requests/s, p99 latency, the ratio qelo/node
# and the goal of each line, then the server's resident memory idle, under load and 10 s after.
# The products lines are measured twice: as the server runs (read replies kept while the data
# stands) and with kept replies switched off (every request runs the statement), for comparison.
# The Node baseline commits as the server does (WAL, the sync mode of the system's SQLite; see
# cifras.mjs), and says so in the header.
#
#   DURATION=10s bash bench/server_bench.sh    # longer lines (5 s each by default)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cifras.sh

BUILD=${BUILD:-build}
DURATION=${DURATION:-5s}
THREADS=${THREADS:-4}  # enough client threads that the client is not what limits either server
SETTLE=${SETTLE:-10}

work=$(mktemp -d /tmp/qelo-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"; }
wait_for() {
  for _ in $(seq 1 300); do
    curl -sf -o /dev/null "http://127.0.0.1:$1/api/health" && return 0
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2
  return 1
}
rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

# A migrated database with $2 active products, a fifth of them with a VAT rate.
make_db() {
  "./$BUILD/qelo_prepare_db" "$1/app.qelo"
  sqlite3 "$1/app.qelo/qelo.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
INSERT INTO producto (codigo, nombre, tipo, precio_venta, costo, stock, iva_id)
SELECT 'P' || i, 'Producto ' || printf('%05d', (i * 7919) % $2), 'producto', 1000 + i * 10, 600 + i * 5.5,
       i % 37, CASE WHEN i % 5 = 0 THEN (SELECT id FROM impuesto WHERE tarifa = 19 LIMIT 1) END
FROM n;
SQL
}

qelo_pid=
qelo_port=
node_port=
start_servers() {
  local rows=$1 limits=${2:-} data="$work/data-$1"
  if [ ! -d "$data" ]; then
    mkdir -p "$data"
    make_db "$data" "$rows"
  fi
  qelo_port=$(free_port)
  APPDATA="$data" QELO_SERVER_TOKEN=bench QELO_LOG=off QELO_SERVER_LIMITS="$limits" \
    "./$BUILD/qelo" --serve --port "$qelo_port" >/dev/null &
  qelo_pid=$!
  pids+=("$qelo_pid")
  node_port=$(free_port)
  node bench/baseline_server.mjs "$data/app.qelo/qelo.db" "$node_port" bench >"$work/node.log" &
  pids+=($!)
  wait_for "$qelo_port"
  wait_for "$node_port"
}
stop_servers() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}

to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0; u = v; sub(/^[0-9.]+/, "", u)
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; else if (u == "m") n *= 60000
    printf "%.2f", n }'
}

# Prints "requests/s p99_ms" for one URL at $2 connections ($3: a wrk script).
measure() {
  local url=$1 connections=$2 script=${3:-} out rps p99 threads=$THREADS
  [ "$connections" -lt "$threads" ] && threads=$connections
  local args=(-t"$threads" -c"$connections" -d"$DURATION" --latency)
  [ -n "$script" ] && args+=(-s "$script")
  out=$(ROWS=$rows wrk "${args[@]}" "$url")
  if grep -q "Non-2xx" <<<"$out"; then echo "non-2xx answers from $url" >&2; echo "$out" >&2; exit 1; fi
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  echo "$rps $(to_ms "$p99")"
}

# One line of the table: label, connections, route, wrk script, the goal's ratio and p99 limit.
line() {
  local label=$1 connections=$2 route=$3 script=$4 goal=$5 p99_goal=${6:-}
  local q_rps q_p99 n_rps n_p99
  # Warm the page cache and the statement path of both.
  curl -s -o /dev/null "http://127.0.0.1:$qelo_port/api/health"
  read -r q_rps q_p99 <<<"$(measure "http://127.0.0.1:$qelo_port$route" "$connections" "$script")"
  peak=$(awk -v a="$peak" -v b="$(rss_mb "$qelo_pid")" 'BEGIN { print (b > a ? b : a) }')
  read -r n_rps n_p99 <<<"$(measure "http://127.0.0.1:$node_port$route" "$connections" "$script")"
  awk -v l="$label" -v c="$connections" -v q="$q_rps" -v n="$n_rps" -v qp="$q_p99" -v np="$n_p99" \
      -v g="$goal" -v pg="$p99_goal" 'BEGIN {
    r = q / n
    if (g == "-") { printf "%-38s %5d %11.0f %11.0f %7.2fx %9.2f %9.2f   (for comparison)\n", l, c, q, n, r, qp, np; exit }
    goal = sprintf(">= %sx", g); met = r >= g
    if (pg != "") { goal = goal sprintf(", p99 < %s ms", pg); met = met && qp < pg }
    printf "%-38s %5d %11.0f %11.0f %7.2fx %9.2f %9.2f   %-22s %s\n", l, c, q, n, r, qp, np, goal, met ? "MET" : "NOT MET"
  }'
}

header() {
  printf '%-38s %5s %11s %11s %8s %9s %9s   %s\n' scenario conns "qelo req/s" "node req/s" ratio \
    "qelo p99" "node p99" "goal (p99 in ms)"
}

echo "LAN server benchmark: wrk -t$THREADS -d$DURATION per line, $(nproc) processors"
peak=0
rows=2000
progreso "2,000 products: the database, then both servers"
start_servers "$rows"
echo "baseline: $(head -n 1 "$work/node.log")"
idle=$(rss_mb "$qelo_pid")
header
line "/api/health" 32 /api/health "" 3
line "/api/health" 1 /api/health "" 1
line "/api/productos (2,000 rows)" 32 /api/productos "" 9 10
line "/api/query by id (keyed)" 32 "" bench/query_by_id.lua 3
line "/api/query by id (keyed)" 1 "" bench/query_by_id.lua 1
# A till that polls every 1.5 s: the reply kept while the data stands must still be there.
progreso "a till polling /api/productos every 1.5 s"
read -r q_poll n_poll <<<"$(node bench/polling.mjs "$qelo_port" "$node_port")"
awk -v q="$q_poll" -v n="$n_poll" 'BEGIN {
  r = n / q
  printf "%-38s %5d %9.2f ms %8.2f ms %7.2fx %9s %9s   %-22s %s\n", "/api/productos every 1.5 s (median)", 1, q, n, r, "", "", ">= 5x", (r >= 5 ? "MET" : "NOT MET")
}'
stop_servers
start_servers "$rows" kept_bytes=0
line "/api/productos (2,000 rows, none kept)" 32 /api/productos "" -
stop_servers

rows=20000
progreso "20,000 products: the database, then both servers"
start_servers "$rows"
idle20=$(rss_mb "$qelo_pid")
line "/api/productos (20,000 rows)" 32 /api/productos "" 5
progreso "${SETTLE} s without load, then the server's memory"
sleep "$SETTLE"
after=$(rss_mb "$qelo_pid")
stop_servers
start_servers "$rows" kept_bytes=0
line "/api/productos (20,000 rows, none kept)" 32 /api/productos "" -
stop_servers

echo
awk -v i="$idle" -v i2="$idle20" -v p="$peak" -v a="$after" -v s="$SETTLE" 'BEGIN {
  printf "qelo resident memory: idle %.1f MB (%.1f MB with 20,000 rows), peak under load %.1f MB, %d s after the load %.1f MB\n", i, i2, p, s, a
  printf "goal: back under twice the idle value (%.1f MB): %s\n", 2 * i2, a < 2 * i2 ? "MET" : "NOT MET"
}'
