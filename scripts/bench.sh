#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figures as ratios against a baseline.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
bash scripts/build.sh
source scripts/node-env.sh
BUILD_DIR="${VELMORAN_BUILD_DIR:-build}"
for b in "$BUILD_DIR"/bench/bench_*; do
  echo "== $(basename "$b")"
  "$b"
done
echo "== screens (Chromium against the test server)"
(cd e2e && VELMORAN_BUILD_DIR="$BUILD_DIR" node ../bench/screens.mjs)
echo "== invoice screens (Chromium against the test server)"
(cd e2e && VELMORAN_BUILD_DIR="$BUILD_DIR" node ../bench/invoices.mjs)
echo "== preview page images, each rewrite switched off in turn (Chromium against the test server)"
(cd e2e && VELMORAN_BUILD_DIR="$BUILD_DIR" node ../bench/preview-rules.mjs)
echo "== patient list (Chromium against the test server)"
(cd e2e && VELMORAN_BUILD_DIR="$BUILD_DIR" node ../bench/patient-list.mjs)
echo "== the first patient list through the window's bridge (the real window)"
(cd e2e && VELMORAN_BUILD_DIR="$BUILD_DIR" node ../bench/patient-list-window.mjs)
echo "== pickers with 2,000 patients (Chromium against the test server)"
(cd e2e && VELMORAN_BUILD_DIR="$BUILD_DIR" node ../bench/pickers.mjs)
echo "== dashboard after unlocking (Chromium against the test server, and the real window)"
(cd e2e && VELMORAN_BUILD_DIR="$BUILD_DIR" node ../bench/dashboard.mjs)
echo "== a key to its dot in the password field (the real window, keys through the X server)"
(cd e2e && VELMORAN_BUILD_DIR="$BUILD_DIR" node ../bench/typing.mjs)
echo "== window start and memory against a bare WebKitGTK window"
(cd e2e && VELMORAN_BUILD_DIR="$BUILD_DIR" node ../bench/startup.mjs)
