#!/usr/bin/env bash
# Checks a built velmoran executable:
# - it exports no sqlite3_* symbol (its SQLCipher must not serve the SQLite calls of
#   WebKit and libsoup), no symbol of whisper.cpp or ggml, and none of its own code
#   (only the library templates the libraries it links name are left);
# - it does not link the libraries it opens on first use (libcurl, PortAudio, ALSA,
#   JACK): none of them is NEEDED, so none loads before the window shows.
# With --release also: it is stripped, carries no test seam and no part of the test
# transport (the page over HTTP), names no folder of the machine that built it (the
# checkout, the build folder), and makes itself non-dumpable (traced with strace).
#   scripts/check-program.sh [--release] EXECUTABLE
set -euo pipefail
release=0
if [ "${1:-}" = --release ]; then release=1; shift; fi
exe=${1:?usage: check-program.sh [--release] EXECUTABLE}
[ -f "$exe" ] || { echo "check-program: $exe not found" >&2; exit 1; }
failed=0

# fail TITLE LINES: reports the first of LINES under TITLE.
fail() {
  echo "check-program: $exe $1, e.g.:" >&2
  head -5 <<<"$2" | sed 's/^/  /' >&2
  failed=1
}

# Names demangled: ggml is partly C++ (ggml::cpu::…, gguf_… with C++ linkage).
exports=$(nm -D --defined-only -C "$exe" | cut -d' ' -f3-)
bad=$(grep -E '^(sqlite3_|whisper_|ggml_|gguf_|ggml::|gguf::|whisper::)' <<<"$exports" || true)
if [ -n "$bad" ]; then
  fail "exports symbols of SQLCipher, whisper.cpp or ggml" "$bad"
else
  echo "check-program: no symbol of SQLCipher, whisper.cpp or ggml exported ($(grep -c . <<<"$exports" || true) exported symbols)"
fi
own=$(grep -E '(^|[^[:alnum:]_])velmoran(::|_)' <<<"$exports" || true)
if [ -n "$own" ]; then
  fail "exports symbols of the program's own code" "$own"
else
  echo "check-program: no symbol of the program's own code exported"
fi

needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
lazy=$(grep -E '^lib(curl|portaudio|asound|jack)' <<<"$needed" || true)
if [ -n "$lazy" ]; then
  fail "links libraries it opens on first use" "$lazy"
else
  echo "check-program: links none of libcurl, PortAudio, ALSA, JACK ($(grep -c . <<<"$needed" || true) libraries NEEDED)"
fi

if [ "$release" = 1 ]; then
  text=$(strings -a "$exe")
  for seam in VELMORAN_TEST_ VELMORAN_STOP_AT; do
    seen=$(grep -F "$seam" <<<"$text" || true)
    [ -z "$seen" ] || fail "carries the test seam $seam" "$seen"
  done
  # The test server's paths, its refusals and its event stream (src/host/page_server.*,
  # http_server.*): only the test build's shared core holds them.
  seen=$(grep -E '/__velmoran/|Content-Length required|text/event-stream' <<<"$text" || true)
  [ -z "$seen" ] || fail "carries the test transport" "$seen"
  if readelf -S "$exe" | grep -qE '\.symtab|\.debug_'; then
    echo "check-program: $exe is not stripped" >&2
    failed=1
  fi
  # The folders as this machine names them, both the way they were reached and
  # with links resolved.
  folders=()
  for d in "$(dirname "$0")/.." "$(dirname "$exe")"; do
    folders+=("$(cd "$d" && pwd -L)" "$(cd "$d" && pwd -P)")
  done
  mapfile -t folders < <(printf '%s\n' "${folders[@]}" | sort -u)
  for d in "${folders[@]}"; do
    seen=$(grep -F "$d" <<<"$text" || true)
    [ -z "$seen" ] || fail "names the build machine's folder $d" "$seen"
  done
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
  [ "$failed" = 0 ] && echo "check-program: stripped, no test seam, no test transport, no folder of the build machine, not dumpable ($(du -h "$exe" | cut -f1))"
fi
exit "$failed"
