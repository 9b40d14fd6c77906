#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR="${VELMORAN_BUILD_DIR:-build}"

# Tests that open windows share one X server.
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
  export DISPLAY=:97
  sleep 1
fi

(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)")

# The front end's unit tests, then the browser flows: the page in Chromium against
# the test server, and the real window driven through WebKitWebDriver.
(cd ui && npm test --silent)
(cd e2e && VELMORAN_BUILD_DIR="$BUILD_DIR" npm test --silent)
