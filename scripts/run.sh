#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --target velmoran
exec "${VELMORAN_BUILD_DIR:-build}/velmoran" "$@"
