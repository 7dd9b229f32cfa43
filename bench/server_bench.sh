#!/usr/bin/env bash
# The LAN server (`qelo --serve`) side by side with a minimal Node.js + better-sqlite3 server
# answering the same requests (bench/baseline_server.mjs), both measured in this run on 127.0.0.1
# with wrk: /api/health, /api/productos over 2,000 and 20,000 products, a keyed /api/query of one
# product by its primary key, the web app's start page and its largest script, at 32 connections
# and at 1, and a till polling the products every 1.5 s (also, for comparison, as a browser cache
# revalidates it with If-None-Match).
#
# Each line is measured in $ROUNDS rounds of $DURATION per server, the order of the two servers
# alternating from round to round; it prints the median requests/s and p99 of each, the median of
# the rounds' ratios (qelo/node) with their spread (lowest–highest), and the verdict of the goal:
# at least 5x Node with a p99 no worse than Node's (the products at 2,000 rows also under 10 ms).
# Requests ask as a browser on the shop's network asks (Accept-Encoding: gzip, deflate) where
# the line says "gzip"; the Node baseline sends everything uncompressed, as a minimal server does.
#
# A server that sleeps between requests cannot be 5x Node on one connection here: most of each
# request's time is the client's wake-up and the kernel's. So the one-connection lines and the
# polling line are judged against the floor of such a server, measured in the same rounds: a
# trivial single-threaded epoll server in C (bench/trivial_server.c, built here with the system's
# compiler) that answers each path with the bytes qelo answered it (health, one product by its key,
# the 2,000 products gzip-compressed), reading and building nothing. Goal there: at least 0.9x the
# trivial server's requests/s with a p99 no worse than its own (polling: its time within 1/0.9);
# the ratio to Node stays beside it. The three servers take turns in each round, the order
# alternating.
#
# Everything is measured twice: as the machine is, and beside a CPU load (one busy process per
# processor), each pass with the machine's load average beside it. With 4 processors or more the
# two servers share one half of them and the clients (wrk, the till) the other half (taskset), so
# that neither server competes with its own client; the load of the busy pass runs on all of them.
# Then the server's resident memory idle, under load and 10 s after. About 5 minutes in all. The
# Node baseline commits as the server does (WAL, the sync mode of the system's SQLite; see
# cifras.mjs), and says so in the header.
#
#   ROUNDS=5 DURATION=3s bash bench/server_bench.sh   # steadier figures (3 rounds of 1 s by default;
#                                                     # FLOOR_ROUNDS, 5, for the lines against the floor)
#   AGAINST=/tmp/old/qelo bash bench/server_bench.sh   # this build against another build, not Node
#
# With AGAINST, the other column is that build of qelo, started as this one is (same database,
# limits and processors), so that a change is measured old against new in the same run with the
# rounds interleaved; the lines then print the ratio (this build over that one) with no verdict.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cifras.sh

BUILD=${BUILD:-build}
DURATION=${DURATION:-1s}
ROUNDS=${ROUNDS:-3}
FLOOR_ROUNDS=${FLOOR_ROUNDS:-5}  # the lines judged against the trivial server: 1 s each, and close
SETTLE=${SETTLE:-10}
SLOW_DURATION=${SLOW_DURATION:-4s}  # the lines of 20,000 products
DIST=${QELO_FRONTEND_DIST:-dist}
AGAINST=${AGAINST:-}
base=node
if [ -n "$AGAINST" ]; then
  [ -x "$AGAINST" ] || { echo "AGAINST: $AGAINST is not a program" >&2; exit 1; }
  base=base
fi
BROWSER='Accept-Encoding: gzip, deflate'

cpus=$(nproc)
if [ "$cpus" -ge 4 ]; then
  half=$((cpus / 2))
  CLIENT_CPUS="0-$((half - 1))"
  SERVER_CPUS="$half-$((cpus - 1))"
  pinning="servers on processors $SERVER_CPUS, clients on $CLIENT_CPUS (taskset)"
else
  CLIENT_CPUS="0-$((cpus - 1))"
  SERVER_CPUS=$CLIENT_CPUS
  pinning="servers and clients on every processor"
fi
# wrk threads: one per processor of the clients, so that the client is not what limits either server.
THREADS=${THREADS:-$(( cpus >= 4 ? cpus / 2 : cpus ))}

work=$(mktemp -d /tmp/qelo-bench-XXXXXX)
pids=()
trivial_pid=
trivial_port=
load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
cleanup() {
  stop_load
  stop_trivial
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
stop_trivial() {
  if [ -n "$trivial_pid" ]; then kill "$trivial_pid" 2>/dev/null || true; wait "$trivial_pid" 2>/dev/null || true; fi
  trivial_pid=
  trivial_port=
}
trap cleanup EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
free_port() { node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"; }
wait_for() {
  for _ in $(seq 1 600); do
    curl -sf -o /dev/null "http://127.0.0.1:$1/api/health" && return 0
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2
  return 1
}
rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

# A migrated database with $2 active products, a fifth of them with a VAT rate.
make_db() {
  "./$BUILD/qelo_prepare_db" "$1/app.qelo" >/dev/null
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
  APPDATA="$data" QELO_SERVER_TOKEN=bench QELO_LOG=off QELO_SERVER_LIMITS="$limits" QELO_FRONTEND_DIST="$DIST" \
    taskset -c "$SERVER_CPUS" "./$BUILD/qelo" --serve --port "$qelo_port" >/dev/null &
  qelo_pid=$!
  pids+=("$qelo_pid")
  node_port=$(free_port)
  if [ -n "$AGAINST" ]; then
    echo "the other build: $AGAINST" >"$work/node.log"
    APPDATA="$data" QELO_SERVER_TOKEN=bench QELO_LOG=off QELO_SERVER_LIMITS="$limits" QELO_FRONTEND_DIST="$DIST" \
      taskset -c "$SERVER_CPUS" "$AGAINST" --serve --port "$node_port" >/dev/null &
  else
    taskset -c "$SERVER_CPUS" node bench/baseline_server.mjs "$data/app.qelo/qelo.db" "$node_port" bench "$DIST" >"$work/node.log" &
  fi
  local other_pid=$!
  pids+=("$other_pid")
  wait_for "$qelo_port"
  wait_for "$node_port"
  # A port found free may be taken by another program before the server binds it; the server then
  # fails, and that program would be measured in its place.
  listening "$qelo_port" "$qelo_pid"
  listening "$node_port" "$other_pid"
}
listening() {
  ss -Hltnp "sport = :$1" | grep -q "pid=$2," && return 0
  echo "the port $1 is held by another program, not by the server started on it (pid $2): run again" >&2
  exit 1
}
# The trivial server, answering each path with the bytes qelo answers it now: the health record,
# one product by its key, and the products as a browser asks for them (gzip).
start_trivial() {
  local replies="$work/trivial"
  mkdir -p "$replies"
  reply() {  # $1 file, $2 body file, $3 extra header lines
    { printf 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n%sContent-Length: %d\r\n\r\n' "$3" "$(stat -c %s "$2")"
      cat "$2"; } >"$1"
  }
  curl -sf -o "$replies/health.body" "http://127.0.0.1:$qelo_port/api/health"
  reply "$replies/health" "$replies/health.body" ""
  curl -sf -o "$replies/query.body" -H 'Content-Type: application/json' -H 'x-api-key: bench' \
    -d '{"sql":"SELECT id, codigo, nombre, precio_venta, stock FROM producto WHERE id = ?","args":[1]}' \
    "http://127.0.0.1:$qelo_port/api/query"
  reply "$replies/query" "$replies/query.body" ""
  curl -sf -o "$replies/productos.body" -D "$replies/productos.headers" -H "$BROWSER" "http://127.0.0.1:$qelo_port/api/productos"
  if ! grep -qi '^content-encoding: *gzip' "$replies/productos.headers"; then
    echo "qelo did not answer the products gzip-compressed: the trivial server would send other bytes" >&2
    exit 1
  fi
  reply "$replies/productos" "$replies/productos.body" $'Content-Encoding: gzip\r\n'
  taskset -c "$SERVER_CPUS" "$work/trivial_server" /api/health="$replies/health" /api/query="$replies/query" \
    /api/productos="$replies/productos" >"$replies/port" &
  trivial_pid=$!
  for _ in $(seq 1 600); do
    trivial_port=$(head -n 1 "$replies/port" 2>/dev/null)
    [ -n "$trivial_port" ] && break
    sleep 0.05
  done
  [ -n "$trivial_port" ] || { echo "the trivial server did not start" >&2; exit 1; }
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

# Prints "requests/s p99_ms" for one URL at $2 connections ($3: a wrk script, $4: a header).
measure() {
  local url=$1 connections=$2 script=${3:-} header=${4:-} out rps p99 threads=$THREADS
  [ "$connections" -lt "$threads" ] && threads=$connections
  local args=(-t"$threads" -c"$connections" -d"${LINE_DURATION:-$DURATION}" --timeout 60s --latency)
  [ -n "$script" ] && args+=(-s "$script")
  [ -n "$header" ] && args+=(-H "$header")
  out=$(ROWS=$rows taskset -c "$CLIENT_CPUS" wrk "${args[@]}" "$url")
  if grep -q "Non-2xx" <<<"$out"; then echo "non-2xx answers from $url" >&2; echo "$out" >&2; exit 1; fi
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  echo "$rps $(to_ms "$p99")"
}

header() {
  printf '%-40s %5s %10s %10s %17s %9s %9s   %s\n' scenario conns "qelo req/s" "$base req/s" "ratio (spread)" \
    "qelo p99" "$base p99" "goal (p99 in ms)"
}

# One line of the table: label, connections, route, wrk script, request header, and "goal" for the
# goal line (at least 5x, a p99 no worse than Node's; $7 an upper limit of qelo's p99 in ms),
# "floor" for a line judged against the trivial server (measured in the same rounds, the ratio to
# Node printed beside it), or "-" for a line shown for comparison only.
line() {
  local label=$1 connections=$2 route=$3 script=$4 header=$5 goal=$6 p99_limit=${7:-}
  local rounds=() r q n t order side count=$ROUNDS
  [ -n "$AGAINST" ] && goal=-
  local sides=(q n)
  [ "$goal" = floor ] && sides=(q n t) && count=$FLOOR_ROUNDS
  for r in $(seq 1 "$count"); do
    # Each server first in turn, the order reversed every other round (q n t, t n q, n t q, ...).
    order=("${sides[@]:$(((r - 1) / 2 % ${#sides[@]}))}" "${sides[@]:0:$(((r - 1) / 2 % ${#sides[@]}))}")
    if [ $((r % 2)) -eq 0 ]; then order=($(printf '%s\n' "${order[@]}" | tac)); fi
    q=; n=; t=
    for side in "${order[@]}"; do
      case $side in
        q) q=$(measure "http://127.0.0.1:$qelo_port$route" "$connections" "$script" "$header") ;;
        n) n=$(measure "http://127.0.0.1:$node_port$route" "$connections" "$script" "$header") ;;
        t) t=$(measure "http://127.0.0.1:$trivial_port$route" "$connections" "$script" "$header") ;;
      esac
    done
    rounds+=("$q $n ${t:-0 0}")
    peak=$(awk -v a="$peak" -v b="$(rss_mb "$qelo_pid")" 'BEGIN { print (b > a ? b : a) }')
  done
  printf '%s\n' "${rounds[@]}" | awk -v l="$label" -v c="$connections" -v g="$goal" -v lim="$p99_limit" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return a[int((n + 1) / 2)]
    }
    # A round where a server answered nothing gives no ratio (p99 of nothing is no figure either).
    { n++; q[n] = $1; nr[n] = $3; tr[n] = $5
      if ($1 > 0 && $3 > 0) {
        k++; r[k] = $1 / $3; qp[k] = $2; np[k] = $4
        lo = (k == 1 || r[k] < lo) ? r[k] : lo; hi = (k == 1 || r[k] > hi) ? r[k] : hi
      }
      if ($1 > 0 && $5 > 0) {
        kt++; rt[kt] = $1 / $5; qtp[kt] = $2; tp[kt] = $6
        tlo = (kt == 1 || rt[kt] < tlo) ? rt[kt] : tlo; thi = (kt == 1 || rt[kt] > thi) ? rt[kt] : thi
      } }
    END {
      mq = median(q, n); mn = median(nr, n); mqp = median(qp, k); mnp = median(np, k)
      if (k == 0) {
        printf "%-40s %5d %10.0f %10.0f %17s %9s %9s   no ratio: a server answered no request within a round\n", l, c, mq, mn, "-", "-", "-"
        exit
      }
      mr = median(r, k)
      spread = sprintf("%.2fx (%.2f-%.2f)", mr, lo, hi)
      if (k < n) spread = spread sprintf(" %d/%d", k, n)
      if (g == "-") { printf "%-40s %5d %10.0f %10.0f %17s %9.2f %9.2f   (for comparison)\n", l, c, mq, mn, spread, mqp, mnp; exit }
      if (g == "floor") {
        printf "%-40s %5d %10.0f %10.0f %17s %9.2f %9.2f   (Node beside the floor below)\n", l, c, mq, mn, spread, mqp, mnp
        if (kt == 0) { printf "%-40s %5s %10s %10.0f   no ratio: a server answered no request within a round\n", "  against the trivial server", "", "", median(tr, n); exit }
        mt = median(rt, kt); mqtp = median(qtp, kt); mtp = median(tp, kt)
        tspread = sprintf("%.2fx (%.2f-%.2f)", mt, tlo, thi)
        if (kt < n) tspread = tspread sprintf(" %d/%d", kt, n)
        met = mt >= 0.9 && mqtp <= mtp
        printf "%-40s %5s %10s %10.0f %17s %9.2f %9.2f   %-26s %s\n", "  against the trivial server (floor)", "", "", median(tr, n), tspread, mqtp, mtp,
          ">= 0.9x trivial, p99 <= it", met ? "MET" : "NOT MET"
        exit
      }
      goal = ">= 5x, p99 <= node"; met = mr >= 5 && mqp <= mnp
      if (lim != "") { goal = goal sprintf(", < %s", lim); met = met && mqp < lim }
      printf "%-40s %5d %10.0f %10.0f %17s %9.2f %9.2f   %-26s %s\n", l, c, mq, mn, spread, mqp, mnp, goal, met ? "MET" : "NOT MET"
    }'
}

# The goal line asks without If-None-Match (the web app polls none of these routes) and is judged
# against the trivial server sending qelo's own reply, Node's ratio beside it. With $1 =
# revalidate, the till asks as a browser's fetch does (its cache sends the ETag back), a line for
# comparison only: the Node baseline sends no ETag, and the trivial server knows none.
polling() {
  local out label="/api/productos every 1.5 s, gzip" note=floor floor=$trivial_port
  progreso "a till polling /api/productos every 1.5 s${1:+, as a browser cache revalidates}"
  if [ "${1:-}" = revalidate ]; then
    label="/api/productos every 1.5 s, If-None-Match"
    note="-"
    floor=
  fi
  [ -n "$AGAINST" ] && note=against
  out=$(REVALIDATE=$([ "${1:-}" = revalidate ] && echo 1 || echo 0) taskset -c "$CLIENT_CPUS" node bench/polling.mjs "$qelo_port" "$node_port" $floor)
  awk -v o="$out" -v l="$label" -v g="$note" 'BEGIN {
    split(o, v, " ")
    verdict = g == "against" ? "(against the other build, AGAINST)" : g == "-" ? "(for comparison: as a browser cache revalidates)" \
                             : "(Node beside the floor below)"
    printf "%-40s %5d %7.2f ms %7.2f ms %17s %9s %9s   %s\n", l, 1,
      v[1], v[2], sprintf("%.2fx (%.2f-%.2f)", v[3], v[4], v[5]), "", "", verdict
    if (g == "floor")
      printf "%-40s %5s %10s %7.2f ms %17s %9s %9s   %-26s %s (asked without If-None-Match: no poller in the web app)\n",
        "  against the trivial server (floor)", "", "", v[6], sprintf("%.2fx (%.2f-%.2f)", v[7], v[8], v[9]), "", "",
        ">= 0.9x trivial", (v[7] >= 0.9 ? "MET" : "NOT MET")
  }'
}

script=$(find "$DIST/assets" -maxdepth 1 -name '*.js' -printf '%s %f\n' 2>/dev/null | sort -n | tail -n 1 | cut -d' ' -f2)
if [ ! -f "$DIST/index.html" ] || [ -z "$script" ]; then
  echo "no built web app in $DIST (make build): the static file lines need it" >&2
  exit 1
fi
script_kb=$(($(stat -c %s "$DIST/assets/$script") / 1024))

# One pass over every goal line; $1 names it in the output. The quiet pass also measures the
# comparison lines and the server's memory.
pass() {
  local name=$1
  echo
  echo "-- $name: load average $(load) at the start"
  rows=2000
  progreso "2,000 products: the database, then both servers"
  start_servers "$rows"
  [ -z "$AGAINST" ] && start_trivial
  if [ "$name" = "as the machine is" ]; then
    idle=$(rss_mb "$qelo_pid")
    echo "baseline: $(head -n 1 "$work/node.log")"
  fi
  header
  line "/api/health" 32 /api/health "" "" goal
  line "/api/health" 1 /api/health "" "" floor
  line "/api/productos (2,000 rows), gzip" 32 /api/productos "" "$BROWSER" goal 10
  line "/api/productos (2,000 rows)" 32 /api/productos "" "" goal 10
  line "/api/query by id (keyed)" 32 "" bench/query_by_id.lua "" goal
  line "/api/query by id (keyed)" 1 "" bench/query_by_id.lua "" floor
  line "/ (index.html), gzip" 32 / "" "$BROWSER" goal
  line "largest script (${script_kb} KB), gzip" 32 "/assets/$script" "" "$BROWSER" goal
  line "largest script (${script_kb} KB)" 32 "/assets/$script" "" "" goal
  polling
  [ "$name" = "as the machine is" ] && polling revalidate
  stop_trivial
  stop_servers
  if [ "$name" = "as the machine is" ]; then
    start_servers "$rows" kept_bytes=0
    line "/api/productos (2,000 rows, none kept)" 32 /api/productos "" "" -
    stop_servers
  fi

  # Node needs about a second per reply at 20,000 rows: longer rounds, so that it answers some.
  rows=20000
  progreso "20,000 products: the database, then both servers"
  start_servers "$rows"
  [ "$name" = "as the machine is" ] && idle20=$(rss_mb "$qelo_pid")
  LINE_DURATION=$SLOW_DURATION line "/api/productos (20,000 rows), gzip" 32 /api/productos "" "$BROWSER" goal
  LINE_DURATION=$SLOW_DURATION line "/api/productos (20,000 rows)" 32 /api/productos "" "" goal
  if [ "$name" = "as the machine is" ]; then
    progreso "${SETTLE} s without load, then the server's memory"
    sleep "$SETTLE"
    after=$(rss_mb "$qelo_pid")
  fi
  stop_servers
  echo "   load average $(load) at the end"
}

if [ -z "$AGAINST" ]; then
  cc -O2 -o "$work/trivial_server" bench/trivial_server.c
fi
echo "LAN server benchmark: $ROUNDS rounds of wrk -t$THREADS -d$DURATION per line and server, $cpus processors, $pinning"
peak=0
pass "as the machine is"
for _ in $(seq 1 "$cpus"); do
  (while :; do :; done) &
  load_pids+=($!)
done
progreso "a CPU load starts: $cpus busy processes"
pass "beside a CPU load ($cpus busy processes)"
stop_load

echo
awk -v i="$idle" -v i2="$idle20" -v p="$peak" -v a="$after" -v s="$SETTLE" 'BEGIN {
  printf "qelo resident memory: idle %.1f MB (%.1f MB with 20,000 rows), peak under load %.1f MB, %d s after the load %.1f MB\n", i, i2, p, s, a
  printf "goal: back under twice the idle value (%.1f MB): %s\n", 2 * i2, a < 2 * i2 ? "MET" : "NOT MET"
}'
