#!/usr/bin/env bash
# Installs what building and running need, builds the release (build-release/,
# tests and benchmarks off, stripped, no test seams) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --release --target velmoran
exec "${VELMORAN_RELEASE_DIR:-build-release}/velmoran" "$@"
