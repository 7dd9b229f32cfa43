#!/usr/bin/env bash
# Soak: 32 clients write and read back their own rows through the LAN server for SECONDS seconds;
# then the server stops and every acknowledged write must be in the file, which must be sound.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/cifras.sh

BUILD=${BUILD:-build}
CLIENTS=${CLIENTS:-32}
SECONDS_TO_RUN=${SOAK_SECONDS:-20}

work=$(mktemp -d /tmp/qelo-soak-XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"./$BUILD/qelo_prepare_db" "$work/app.qelo"
port=$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")
APPDATA="$work" QELO_SERVER_TOKEN=soak QELO_LOG=off "./$BUILD/qelo" --serve --port "$port" >/dev/null &
pid=$!
for _ in $(seq 1 300); do curl -sf -o /dev/null "http://127.0.0.1:$port/api/health" && break; sleep 0.05; done

progreso "$CLIENTS clients writing for ${SECONDS_TO_RUN} s"
acknowledged=$(node bench/writers_soak.mjs "$port" soak "$CLIENTS" "$SECONDS_TO_RUN")
kill -TERM "$pid"
wait "$pid"
pid=
stored=$(sqlite3 "$work/app.qelo/qelo.db" "SELECT count(*) FROM carga")
integrity=$(sqlite3 "$work/app.qelo/qelo.db" "PRAGMA integrity_check")
echo "writers soak: $CLIENTS clients, ${SECONDS_TO_RUN}s, $acknowledged acknowledged writes, $stored stored, integrity $integrity"
echo "  goal: every acknowledged write stored ($acknowledged acknowledged, $stored stored): $(veredicto [ "$acknowledged" = "$stored" ])"
echo "  goal: the file sound after the server stops (integrity_check: $integrity): $(veredicto [ "$integrity" = ok ])"
if [ "$acknowledged" != "$stored" ] || [ "$integrity" != "ok" ]; then
  echo "writers soak: FAILED" >&2
  exit 1
fi
