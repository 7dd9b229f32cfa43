#!/usr/bin/env bash
# A bank statement of 10 000 lines read and imported as the bank page does, in Node: plain lines
# against lines that each open a quote that never closes, as a ratio in this run, with the goal's
# verdict. QELO_BENCH_LINEAS and QELO_BENCH_RONDAS take other counts.
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/cifras.sh

out=$(mktemp /tmp/qelo-bench-extracto-XXXXXX.json)
trap 'rm -f "$out"' EXIT

progreso "the two files read in turn, ${QELO_BENCH_RONDAS:-7} pair(s)"
QELO_BENCH_OUT="$out" npx vitest run --config bench/extracto/vitest.config.ts --reporter=dot >/dev/null 2>&1 ||
  { echo "  the benchmark failed"; QELO_BENCH_OUT="$out" npx vitest run --config bench/extracto/vitest.config.ts 2>&1 | tail -20; exit 1; }
node bench/extracto/informe.mjs "$out"
