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
  nodejs npm
  wrk iproute2
  postgresql
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# node and npm may come from outside apt on some images; only install them when absent.
if command -v node >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The web build's tools need Node.js 20.19 or newer; Debian 12's own is 18, and with it the build
# would fail later, far from the cause.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "bootstrap: Node.js $(node --version) is too old: the web build needs 20.19 or newer. Install a newer Node.js (with npm) and run make again." >&2
  exit 1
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
