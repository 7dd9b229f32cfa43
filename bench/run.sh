#!/usr/bin/env bash
# Runs every benchmark in bench/ (files named *_bench.sh), one after another.
set -euo pipefail
cd "$(dirname "$0")"
status=0
for script in ./*_bench.sh; do
  echo "== ${script#./}"
  bash "$script" || status=1
  echo
done
echo "== venta/venta_bench.sh"; bash venta/venta_bench.sh || status=1
echo "== browser-db/medir.mjs"; node browser-db/medir.mjs || status=1
echo "== browser-db/primer-inicio.mjs"; node browser-db/primer-inicio.mjs || status=1
echo "== browser-db/pantallas.mjs"; node browser-db/pantallas.mjs || status=1
echo "== browser-db/caja.mjs"; node browser-db/caja.mjs || status=1
echo "== desktop-memory/medir.mjs"; node desktop-memory/medir.mjs || status=1
exit $status
