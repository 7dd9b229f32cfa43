#!/usr/bin/env bash
# Runs every benchmark in bench/, one after another: a line as each phase starts, with the time
# since the start of the run and the machine's load (figures taken on a busy machine shrink the
# ratios), each script's own progress lines within it, and the run's duration at the end. The
# scripts' default round counts keep the whole run to about 15 minutes on 8 cores; each script's
# header names the flags that take more rounds.
set -uo pipefail
cd "$(dirname "$0")"
BENCH_INICIO=$(date +%s%3N)
export BENCH_INICIO
. ./cifras.sh

status=0
carga() { cut -d' ' -f1-3 /proc/loadavg; }

# One phase: its title line, the command, and its own duration (or its failure) at the end.
fase() {
  local titulo=$1 desde
  shift
  desde=$(date +%s)
  echo
  echo "== $titulo"
  progreso "start ($(nproc) processors, load $(carga))"
  if "$@"; then
    progreso "done in $(($(date +%s) - desde)) s"
  else
    status=1
    progreso "FAILED after $(($(date +%s) - desde)) s"
  fi
}

for script in ./*_bench.sh; do fase "${script#./}" bash "$script"; done
fase "venta/venta_bench.sh" bash venta/venta_bench.sh
fase "extracto/extracto_bench.sh" bash extracto/extracto_bench.sh
fase "browser-db/medir.mjs" node browser-db/medir.mjs
fase "browser-db/primer-inicio.mjs" node browser-db/primer-inicio.mjs
fase "browser-db/pantallas.mjs" node browser-db/pantallas.mjs
fase "browser-db/caja.mjs" node browser-db/caja.mjs
fase "browser-db/backup.mjs" node browser-db/backup.mjs
fase "desktop-memory/medir.mjs" node desktop-memory/medir.mjs

echo
total=$((($(date +%s%3N) - BENCH_INICIO) / 1000))
printf '== whole run: %d min %02d s on %d processors, load at the end %s%s\n' \
  $((total / 60)) $((total % 60)) "$(nproc)" "$(carga)" "$([ "$status" -ne 0 ] && echo '; a phase FAILED')"
exit $status
