#!/usr/bin/env bash
# Installs everything QELO App needs to build, run and test on a fresh Debian 12 machine.
# Idempotent: a second run only checks. `bootstrap.sh system` installs the system's packages only.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libgtest-dev libgmock-dev
  libsqlite3-dev sqlite3
  libboost-dev
  libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev
  libbrotli-dev libdeflate-dev zlib1g-dev
  libspdlog-dev libfmt-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  fonts-noto-color-emoji
  xvfb xauth faketime poppler-utils
  chromium chromium-driver
  curl
  wrk iproute2
  postgresql
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The web build's tools need Node.js 20.19 or newer; Debian 12's own is 18. Where the system has
# none that new, the project runs on a Node.js of its own in .node/, with the npm that Node.js
# release ships with: the registry's node-linux-* packages hold the `node` binary and its headers
# (which native addons such as better-sqlite3 are built against) and run no install script. Both
# come from the npm registry and are checked against the sums below before anything in them is
# unpacked or run. The system's own Node.js is left as it is. .node/ lives beside build/ rather
# than in it, so `make clean` does not fetch 40 MB again, and outside node_modules, which `npm ci`
# empties. Once there it is used on every later run, whatever the system's Node.js then is, so
# that the addons in node_modules keep the node they were built for.
NODE_VERSION=20.20.2
NODE_SHA512_X64=sha512-PeHQM8wAdmHtZA1mBocygZxs5LiUWtsJezQTkBd0iY987KpGrD1O2tVEydvMZiuXceRanxt7rjTnDEBwOPujoQ==
NODE_SHA512_ARM64=sha512-LCXJnNTFiyGuYBw2gZSI5OBFMbkjAPt8sqD/NKrWoE2QmDgSubTqFng6GaNJ9EJ8HpxBMGcWWpbbcs4Vo+CnGg==
NPM_VERSION=10.8.2
NPM_SHA512=sha512-x/AIjFIKRllrhcb48dqUNAAZl0ig9+qMuN91RpZo3Cb2+zuibfh+KISl6+kVVyktDz230JKc208UkQwwMqyB+w==
REGISTRY=https://registry.npmjs.org

node_new_enough() {
  command -v node >/dev/null 2>&1 &&
    node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'
}

# Downloads $1 to $3 and keeps it only if its sha512 is the pinned one $2 (written as the registry's
# integrity field gives it, `sha512-` and base64).
fetch_checked() {
  local url=$1 want=$2 out=$3 got
  curl -fsSL --retry 3 -o "$out" "$url"
  want=$(printf '%s' "${want#sha512-}" | base64 -d | od -An -v -tx1 | tr -d ' \n')
  got=$(sha512sum "$out" | cut -d' ' -f1)
  if [[ "$got" != "$want" ]]; then
    rm -f "$out"
    echo "bootstrap: $url does not match the sha512 pinned in scripts/bootstrap.sh (it has $got, the pin is $want): it was not unpacked." >&2
    exit 1
  fi
}

case "$(uname -m)" in
  x86_64 | amd64) node_arch=x64 node_sha512=$NODE_SHA512_X64 ;;
  aarch64 | arm64) node_arch=arm64 node_sha512=$NODE_SHA512_ARM64 ;;
  *) node_arch="" node_sha512="" ;;
esac
node_pin="node-linux-$node_arch@$NODE_VERSION $node_sha512 npm@$NPM_VERSION $NPM_SHA512"

if [[ -d .node ]] || ! node_new_enough; then
  if [[ "$(cat .node/.pin 2>/dev/null)" != "$node_pin" || "$(.node/bin/node --version 2>/dev/null)" != "v$NODE_VERSION" ]]; then
    if [[ -z "$node_arch" ]]; then
      echo "bootstrap: $(command -v node >/dev/null 2>&1 && echo "Node.js $(node --version) is too old" || echo "there is no Node.js"): the web build needs 20.19 or newer, and this script brings one only for x86_64 and aarch64, not $(uname -m). Install Node.js 20.19 or newer (with npm) and run make again." >&2
      exit 1
    fi
    echo "bootstrap: fetching Node.js $NODE_VERSION ($node_arch) and npm $NPM_VERSION into .node/"
    fetched=$(mktemp -d)
    trap 'rm -rf "$fetched"' EXIT
    fetch_checked "$REGISTRY/node-linux-$node_arch/-/node-linux-$node_arch-$NODE_VERSION.tgz" "$node_sha512" "$fetched/node.tgz"
    fetch_checked "$REGISTRY/npm/-/npm-$NPM_VERSION.tgz" "$NPM_SHA512" "$fetched/npm.tgz"
    rm -rf .node.new
    mkdir -p .node.new/lib/node_modules/npm
    tar -xzf "$fetched/node.tgz" -C .node.new --strip-components=1 --no-same-owner package/bin/node package/include package/LICENSE
    tar -xzf "$fetched/npm.tgz" -C .node.new/lib/node_modules/npm --strip-components=1 --no-same-owner
    # npm and npx run on this node whatever else is on PATH, and build native addons against its
    # own headers rather than fetching some or taking the system's.
    for tool in npm npx; do
      cat >".node.new/bin/$tool" <<SCRIPT
#!/bin/sh
bin=\$(dirname "\$(readlink -f "\$0")")
export npm_config_nodedir="\$(dirname "\$bin")"
exec "\$bin/node" "\$bin/../lib/node_modules/npm/bin/$tool-cli.js" "\$@"
SCRIPT
      chmod +x ".node.new/bin/$tool"
    done
    echo "$node_pin" >.node.new/.pin
    rm -rf .node
    mv .node.new .node
    # The addons in node_modules were built for another node, if any.
    rm -f node_modules/.qelo-lock
  fi
  PATH=$PWD/.node/bin:$PATH
  hash -r
fi

# `bootstrap.sh system` stops here: the native build needs only the system's packages, so it can
# start while the npm dependencies below are still being installed.
[[ "${1:-}" == system ]] && exit 0

# npm dependencies: only when the lock file changed since the last install.
if [[ ! -f node_modules/.package-lock.json ]] || ! cmp -s package-lock.json node_modules/.qelo-lock; then
  echo "bootstrap: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.qelo-lock
fi

# Product pictures under web/public/platos: drawn here, never downloaded; drawn again only when
# their list or their drawing changed.
fotos_firma=$(cat web/domain/catalogo/platos-fotos.json scripts/platos-fotos.mjs | sha256sum | cut -d' ' -f1)
if [[ ! -f web/public/platos/dish/hamburguesa.jpg ]] || [[ "$(cat node_modules/.qelo-platos 2>/dev/null)" != "$fotos_firma" ]]; then
  node scripts/platos-fotos.mjs
  echo "$fotos_firma" > node_modules/.qelo-platos
fi
