#!/usr/bin/env bash
# A five-line point-of-sale sale, from the page's call to the committed rows, on a database of
# 20 000 products and 100 000 invoices: p50 and p99 on native SQLite, on sql.js in Node on the
# calling thread (the page's engine and data layer without the worker or IndexedDB: not the browser
# database as Chromium runs it) and through the desktop window's SQL bridge, the last two also as
# ratios to native, all in this run.
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/cifras.sh

out=$(mktemp /tmp/qelo-bench-venta-XXXXXX.json)
trap 'rm -f "$out"' EXIT

progreso "SQLite nativo y sql.js en Node: cada uno sembrado con la misma base, luego las ventas"
QELO_BENCH_OUT="$out" npx vitest run --config bench/venta/vitest.config.ts --reporter=dot 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' | grep -E '^(venta de|  SQLite nativo|  sql.js en Node)'
if command -v xvfb-run >/dev/null 2>&1 || command -v Xvfb >/dev/null 2>&1; then
  QELO_BENCH_NATIVO="$out" node bench/venta/puente.mjs
else
  echo "  puente de la ventana  (sin Xvfb: no medido)"
fi
