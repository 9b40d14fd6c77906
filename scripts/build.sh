#!/usr/bin/env bash
# Configures and builds.
#   scripts/build.sh [ARGS...]            the test build in build/ (or $VELMORAN_BUILD_DIR):
#                                         the program with its test seams, the tests, the test
#                                         tools and the benchmarks
#   scripts/build.sh --release [ARGS...]  the program alone in build-release/ (or
#                                         $VELMORAN_RELEASE_DIR): optimised, stripped, without
#                                         test seams; needs neither GoogleTest nor Benchmark
# ARGS go to `cmake --build` (for example -j4, --target velmoran).
set -euo pipefail
cd "$(dirname "$0")/.."
# The page is built with the pinned Node.js and its npm, also where the machine has none.
source scripts/node-env.sh
if [ "${1:-}" = --release ]; then
  shift
  BUILD_DIR="${VELMORAN_RELEASE_DIR:-build-release}"
  OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DVELMORAN_BUILD_TESTS=OFF -DVELMORAN_BUILD_BENCH=OFF)
else
  BUILD_DIR="${VELMORAN_BUILD_DIR:-build}"
  OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORAN_BUILD_TESTS=ON -DVELMORAN_BUILD_BENCH=ON)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja "${OPTIONS[@]}" >/dev/null
cmake --build "$BUILD_DIR" "$@"
