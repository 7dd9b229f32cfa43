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
exit $status
