#!/usr/bin/env bash
# Installs what is missing (with what the tests need), makes the test build and the
# release, and runs every test: the C++ tests (ctest), the front end's unit tests
# (Vitest), the browser flows, the checks of the release's executable, and the
# release as a user installs it, run with the checkout hidden. Each stage runs even
# when an earlier one failed; the end prints each stage's summary and fails if any
# stage did.
set -euo pipefail
cd "$(dirname "$0")/.."

# The CPU time (user and system, in clock ticks) of every process this shell has
# waited for: what each step prints beside its wall time, for the figure on
# another machine.
cpu_ticks() {
  local f
  read -ra f <"/proc/$$/stat"
  echo $((f[15] + f[16]))
}
TICKS=$(getconf CLK_TCK)
# took WHAT TICKS SECONDS: the wall and CPU time since the ticks and seconds given.
took() {
  echo "$1: $((SECONDS - $3)) s, CPU $((($(cpu_ticks) - $2) / TICKS)) s"
}

t=$(cpu_ticks) s=$SECONDS
run_ticks=$t
bash scripts/install-deps.sh --tests
took "=== install-deps" "$t" "$s"
t=$(cpu_ticks) s=$SECONDS
bash scripts/build.sh
took "=== test build" "$t" "$s"
# The release shares every compiled file without a test seam with the test build
# (through ccache), so it costs little more than its own link.
t=$(cpu_ticks) s=$SECONDS
bash scripts/build.sh --release --target velmoran
took "=== release build" "$t" "$s"
BUILD_DIR="${VELMORAN_BUILD_DIR:-build}"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"
RELEASE_DIR="${VELMORAN_RELEASE_DIR:-build-release}"
source scripts/node-env.sh

# Tests that open windows share one X server: without a DISPLAY, one of our own on
# the first free display number, started before any test runs.
if [ -z "${DISPLAY:-}" ]; then
  n=97
  XVFB_PID=
  trap '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 10); do
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"/tmp/velmoran-xvfb-$n.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    # Another run may have taken the same number at the same moment: then ours ended.
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
    kill "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
    n=$((n + 1))
  done
  if [ -z "$XVFB_PID" ]; then
    echo "test.sh: no X server (Xvfb) could be started; the last one said:" >&2
    cat "/tmp/velmoran-xvfb-$((n - 1)).log" >&2 || true
    exit 1
  fi
  export DISPLAY=":$n"
  echo "test.sh: X server on $DISPLAY"
fi

LOGS="$BUILD_DIR/test-logs"
mkdir -p "$LOGS"
STAGES=()
FAILED=()

# stage NAME DIR COMMAND...: runs COMMAND in DIR, its output shown and kept in $LOGS/NAME.log.
stage() {
  local name=$1 dir=$2
  shift 2
  STAGES+=("$name")
  echo "=== $name"
  local rc=0 t s=$SECONDS
  t=$(cpu_ticks)
  (cd "$dir" && "$@") 2>&1 | tee "$LOGS/$name.log" || rc=$?
  if [ "$rc" -ne 0 ]; then FAILED+=("$name"); fi
  took "=== $name: exit code $rc" "$t" "$s" | tee -a "$LOGS/$name.log"
}

stage ctest "$BUILD_DIR" ctest --output-on-failure -j"$(nproc)"
# The page in Chromium against the test server, and the real window driven
# through WebKitWebDriver.
stage vitest ui npm test --silent
stage e2e e2e env VELMORAN_BUILD_DIR="$BUILD_DIR" npm test --silent
# The release: stripped, no test seam, no folder of this machine, nothing exported
# or linked that should not be.
stage release . bash scripts/check-program.sh --release "$RELEASE_DIR/velmoran"
# The release as scripts/install.sh installs it, in a home of its own, with the
# checkout and the build folders hidden from it: it carries everything it needs.
stage install . bash scripts/check-install.sh

# What each stage's runner prints as its total.
summary() {
  local log=$LOGS/$1.log
  case $1 in
    ctest) grep -E '^[0-9]+% tests passed|^Total Test time|^The following tests FAILED|^[[:space:]]+[0-9]+ - ' "$log" ;;
    vitest) sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^ *(Test Files|Tests|Errors) ' ;;
    release) grep '^check-program' "$log" ;;
    e2e) grep -E '^(# |ℹ )(lane|tests|suites|pass|fail|cancelled|skipped|todo|duration_ms) ' "$log" ;;
    install) grep -E '^(# |ℹ )(tests|pass|fail|cancelled|skipped) |^check-install: (NOT|installed)' "$log" ;;
  esac || echo "(no summary: see $log)"
}

echo
echo "=== Summary"
for name in "${STAGES[@]}"; do
  status=passed
  for f in "${FAILED[@]}"; do [ "$f" = "$name" ] && status=FAILED; done
  echo "--- $name: $status ($(sed -n "s/^=== $name: exit code [0-9]*: //p" "$LOGS/$name.log" | tail -1))"
  summary "$name"
done
took "--- whole run" "$run_ticks" 0
if [ "${#FAILED[@]}" -ne 0 ]; then
  echo "Failed stages: ${FAILED[*]}"
  exit 1
fi
echo "All stages passed."
