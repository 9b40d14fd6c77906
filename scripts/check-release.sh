#!/usr/bin/env bash
# Builds the release as scripts/run.sh does (build-release/) and checks its
# executable: stripped, no test seam, no sqlite3_ symbol exported.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --release --target velmoran "$@"
bash scripts/check-program.sh --release "${VELMORAN_RELEASE_DIR:-build-release}/velmoran"
