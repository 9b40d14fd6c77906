#!/usr/bin/env bash
# Checks a built velmoran executable: it exports no sqlite3_* symbol (its SQLCipher
# must not serve the SQLite calls of WebKit and libsoup). With --release also: it
# is stripped, carries no test seam and makes itself non-dumpable (traced with strace).
#   scripts/check-program.sh [--release] EXECUTABLE
set -euo pipefail
release=0
if [ "${1:-}" = --release ]; then release=1; shift; fi
exe=${1:?usage: check-program.sh [--release] EXECUTABLE}
[ -f "$exe" ] || { echo "check-program: $exe not found" >&2; exit 1; }
failed=0

exports=$(nm -D --defined-only "$exe")
sqlite=$(grep -c ' sqlite3_' <<<"$exports" || true)
if [ "$sqlite" -ne 0 ]; then
  echo "check-program: $exe exports $sqlite sqlite3_ symbols, e.g.:" >&2
  grep ' sqlite3_' <<<"$exports" | head -5 >&2
  failed=1
else
  echo "check-program: no sqlite3_ symbol exported ($(grep -c . <<<"$exports" || true) exported symbols)"
fi

if [ "$release" = 1 ]; then
  for seam in VELMORAN_TEST_ VELMORAN_STOP_AT; do
    if strings -a "$exe" | grep -q "$seam"; then
      echo "check-program: $exe carries the test seam $seam" >&2
      failed=1
    fi
  done
  if readelf -S "$exe" | grep -qE '\.symtab|\.debug_'; then
    echo "check-program: $exe is not stripped" >&2
    failed=1
  fi
  # Its first step makes the process non-dumpable (no core dump, no ptrace by the
  # user's other processes): traced through a start that ends at once, without a display.
  scratch=$(mktemp -d)
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_CONFIG_HOME="$scratch/config" timeout 60 strace -qq -e trace=prctl -o "$scratch/trace" "$exe" \
    </dev/null >/dev/null 2>&1 || true
  if ! grep -q 'prctl(PR_SET_DUMPABLE, SUID_DUMP_DISABLE' "$scratch/trace" 2>/dev/null; then
    echo "check-program: $exe does not make itself non-dumpable" >&2
    failed=1
  fi
  rm -rf -- "$scratch"
  [ "$failed" = 0 ] && echo "check-program: stripped, no test seam, not dumpable ($(du -h "$exe" | cut -f1))"
fi
exit "$failed"
