#!/usr/bin/env bash
# Runs make targets in a clean clone of this repository as on a Debian 12 machine whose Node.js is
# Debian's own 18, with Debian's npm 9, whatever Node.js this machine has: Debian's nodejs, libnode
# and npm, with the packages they need that this machine lacks, are unpacked into a scratch folder
# (never installed) and laid over /usr in a mount namespace of the run's own, so everything else
# keeps the system's Node.js. The set-up must then bring the project's own Node.js by itself.
# Needs root and apt's lists of Debian 12; not part of `make test`, which must not download.
#
#   scripts/check-node18.sh                 make web
#   scripts/check-node18.sh web test        make web, then make test
#   QELO_CHECK_DIR=/tmp/x scripts/check-node18.sh ...   another scratch folder (default /tmp/qelo-node18)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
scratch=${QELO_CHECK_DIR:-/tmp/qelo-node18}
targets=("${@:-web}")

if [[ $(id -u) -ne 0 ]]; then
  echo "check-node18: needs root (a mount namespace, and apt-get download)" >&2
  exit 1
fi

if [[ ! -x "$scratch/root/usr/bin/node" ]]; then
  version=$(apt-cache madison nodejs | awk -F'|' '$2 ~ /deb12/ { gsub(/ /, "", $2); print $2; exit }')
  if [[ -z "$version" ]]; then
    echo "check-node18: apt knows no Debian 12 nodejs (run apt-get update)" >&2
    exit 1
  fi
  rm -rf "$scratch/debs" "$scratch/root"
  mkdir -p "$scratch/debs" "$scratch/root"
  # What `apt-get install npm` would add here, less the Node.js of this machine's own packages.
  wanted=()
  while read -r p; do
    [[ "$p" == nodejs || "$p" == libnode* ]] && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || wanted+=("$p")
  done < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances npm | grep -v -e '^ ' -e '^<' | sort -u)
  (cd "$scratch/debs" && apt-get download -q "${wanted[@]}" "nodejs=$version" "libnode108=$version" \
    "libnode-dev=$version" >/dev/null 2>&1)
  for deb in "$scratch"/debs/*.deb; do dpkg -x "$deb" "$scratch/root"; done
fi

rm -rf "$scratch/clone"
git clone -q "$repo" "$scratch/clone"
echo "check-node18: $(git -C "$scratch/clone" log --oneline -1)"

# shellcheck disable=SC2016
unshare -m bash -c '
  set -euo pipefail
  mount -t overlay overlay -o "lowerdir=$1/root/usr:/usr" /usr
  echo "check-node18: node $(node --version) at $(command -v node), npm $(npm --version) at $(command -v npm)"
  cd "$1/clone"
  shift
  for target in "$@"; do
    start=$(date +%s)
    status=0
    nice make "$target" || status=$?
    echo "check-node18: make $target ended with $status after $(($(date +%s) - start)) s"
    [[ $status -eq 0 ]] || exit "$status"
  done
  echo "check-node18: the project ran on node $(.node/bin/node --version 2>/dev/null || echo "of the system: no .node/")"
' check-node18 "$scratch" "${targets[@]}"
