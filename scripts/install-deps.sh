#!/usr/bin/env bash
# Installs what the build and the tests need: Debian packages, then the pinned
# third-party sources and tools of deps/ and the front end's packages.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev libsodium-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libzip-dev zlib1g-dev zipcmp zipmerge ziptool libzstd-dev
  libcurl4-openssl-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  googletest libgmock-dev libgtest-dev libbenchmark-dev
  xvfb xauth imagemagick chromium webkit2gtk-driver sqlite3 espeak-ng sox
  poppler-utils qpdf unzip curl fonts-liberation2
)
# Node.js and npm come with the machine; Debian's own only where they are absent.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

npm_ci() {  # folder
  local dir="$1"
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.velmoran-lock"
  if [ -f "$stamp" ] && cmp -s "$dir/package-lock.json" "$stamp"; then
    return 0
  fi
  echo "install-deps: npm ci in $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$dir/package-lock.json" "$stamp"
}
npm_ci deps
npm_ci ui
npm_ci e2e
