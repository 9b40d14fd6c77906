#!/usr/bin/env bash
# The unity build compiles up to eight files of a folder as one, and which files
# share a batch moves whenever a file is added or removed. A name that two files
# of one target each keep to themselves (in an unnamed namespace, static, or any
# variable, type or macro defined outside a function or class) then clashes, or
# silently becomes an overload, as soon as the two share a batch. This fails,
# naming both files, wherever two files of one target define such a name in the
# same namespace: without any, every batching compiles as the files do alone.
#   scripts/check-unity-names.sh [--planted] [DIR...]
# Each DIR (searched recursively) holds one target's files; without DIRs, the
# program's core (src/) and each test program (tests/<area>/, tests/helpers/).
# --planted first checks that a planted clash is found.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ctags >/dev/null || { echo "check-unity-names: ctags (universal-ctags) is missing" >&2; exit 2; }

# clashes DIR: one line per name that a second file of DIR defines again.
clashes() {
  find "$1" -name '*.cpp' -print0 | sort -z |
    xargs -0 -r ctags -x --_xformat='%{scope}|%{scopeKind}|%N|%{kind}|%{file}|%F' \
      --kinds-c++=-p-m-e-l-z-L-D-h-x --fields=+{file} --language-force=c++ -o - |
    awk -F'|' '
      {
        scope = $1; skind = $2; name = $3; kind = $4; restricted = ($5 == "file"); file = $6
        if (skind != "" && skind != "namespace") next  # a member, a local
        if (kind == "namespace") next
        if (kind == "function" && name ~ /^[A-Z0-9_]+$/) next  # TEST(...) and the like
        # A function outside an unnamed namespace and not static has external
        # linkage: the same one twice is a link error already, others overloads.
        if (kind == "function" && scope !~ /(^|::)__anon[0-9a-f]+$/ && !restricted) next
        # What an unnamed namespace holds is seen in the one around it.
        gsub(/(::)?__anon[0-9a-f]+/, "", scope)
        sub(/^::/, "", scope)
        key = kind == "macro" ? "#define " name : (scope == "" ? "" : scope "::") name
        if (!(key in first)) { first[key] = file; next }
        if (first[key] != file && !((key, file) in told)) {
          told[key, file] = 1
          print key " in " first[key] " and " file
        }
      }'
}

if [ "${1:-}" = --planted ]; then
  shift
  planted=$(mktemp -d)
  trap 'rm -rf "$planted"' EXIT
  printf 'namespace velmoran::x {\nnamespace {\nconstexpr int kColumns = 1;\nint cells(int n) { return n; }\n}  // namespace\n}  // namespace velmoran::x\n' >"$planted/a.cpp"
  printf 'namespace velmoran::x {\nnamespace {\nconstexpr int kColumns = 2;\n}  // namespace\nstatic double cells(double n) { return n; }\n}  // namespace velmoran::x\n' >"$planted/b.cpp"
  printf 'namespace velmoran::y {\nnamespace {\nconstexpr int kColumns = 3;\n}  // namespace\n}  // namespace velmoran::y\n' >"$planted/c.cpp"
  found=$(clashes "$planted")
  # The unnamed one of a.cpp and the static one of b.cpp are both file-private
  # names of velmoran::x; c.cpp's is velmoran::y's.
  expected="velmoran::x::kColumns in $planted/a.cpp and $planted/b.cpp
velmoran::x::cells in $planted/a.cpp and $planted/b.cpp"
  if [ "$found" != "$expected" ]; then
    echo "check-unity-names: the planted clash was not found as it should be; found:" >&2
    echo "$found" >&2
    exit 1
  fi
  echo "check-unity-names: the planted clash is found"
fi

if [ $# -eq 0 ]; then
  set -- src tests/helpers
  for d in tests/*/; do
    case "$d" in tests/fixtures/ | tests/tools/ | tests/helpers/) continue ;; esac
    set -- "$@" "${d%/}"
  done
fi
status=0
for dir in "$@"; do
  found=$(clashes "$dir")
  if [ -n "$found" ]; then
    echo "check-unity-names: file-private names that two files of $dir define:"
    echo "$found" | sed 's/^/  /'
    status=1
  fi
done
[ "$status" = 0 ] && echo "check-unity-names: no file-private name twice in $# targets"
exit "$status"
