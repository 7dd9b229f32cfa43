#!/usr/bin/env bash
# Requests per second and p99 latency of the LAN server (`qelo --serve`) on /api/health and
# /api/productos (2,000 products), against a minimal Node.js + better-sqlite3 server answering the
# same statement, both measured in this run on 127.0.0.1 with wrk.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
CONNECTIONS=${CONNECTIONS:-32}
DURATION=${DURATION:-10s}
THREADS=${THREADS:-2}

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

# A migrated database with 2,000 active products, a fifth of them with a VAT rate.
"./$BUILD/qelo_prepare_db" "$work/app.qelo"
db="$work/app.qelo/qelo.db"
sqlite3 "$db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO producto (codigo, nombre, tipo, precio_venta, costo, stock, iva_id)
SELECT 'P' || i, 'Producto ' || printf('%04d', (i * 7919) % 2000), 'producto', 1000 + i * 10, 600 + i * 5.5,
       i % 37, CASE WHEN i % 5 = 0 THEN (SELECT id FROM impuesto WHERE tarifa = 19 LIMIT 1) END
FROM n;
SQL

qelo_port=$(free_port)
APPDATA="$work" QELO_SERVER_TOKEN=bench QELO_LOG=off "./$BUILD/qelo" --serve --port "$qelo_port" >/dev/null &
pids+=($!)
node_port=$(free_port)
node bench/baseline_server.mjs "$db" "$node_port" >/dev/null &
pids+=($!)
wait_for "$qelo_port"
wait_for "$node_port"

products=$(curl -s "http://127.0.0.1:$qelo_port/api/productos" | node -e "let s='';process.stdin.on('data',d=>s+=d).on('end',()=>console.log(JSON.parse(s).length))")
echo "LAN server benchmark: wrk -t$THREADS -c$CONNECTIONS -d$DURATION, $products products, $(nproc) processors"

# Prints "requests/s p99_ms max_ms" for one URL.
measure() {
  local out rps p99 max
  curl -s -o /dev/null "$1"  # warm the page cache and the statement path
  out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency "$1")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  max=$(awk '$1 == "Latency" && NF >= 4 {print $4; exit}' <<<"$out")
  if grep -q "Non-2xx" <<<"$out"; then echo "non-2xx answers from $1" >&2; exit 1; fi
  echo "$rps $(to_ms "$p99") $(to_ms "$max")"
}
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0; u = v; sub(/^[0-9.]+/, "", u)
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; else if (u == "m") n *= 60000
    printf "%.2f", n }'
}

printf '%-16s %-10s %12s %10s %10s\n' route server "requests/s" "p99 ms" "max ms"
for route in /api/health /api/productos; do
  read -r q_rps q_p99 q_max <<<"$(measure "http://127.0.0.1:$qelo_port$route")"
  read -r n_rps n_p99 n_max <<<"$(measure "http://127.0.0.1:$node_port$route")"
  printf '%-16s %-10s %12.0f %10s %10s\n' "$route" qelo "$q_rps" "$q_p99" "$q_max"
  printf '%-16s %-10s %12.0f %10s %10s\n' "$route" node "$n_rps" "$n_p99" "$n_max"
  awk -v q="$q_rps" -v n="$n_rps" -v r="$route" 'BEGIN { printf "%-16s ratio qelo/node: %.2fx\n", r, q / n }'
done
