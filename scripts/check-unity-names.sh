#!/usr/bin/env bash
# The unity build compiles up to eight files of a folder as one, and which files
# share a batch moves whenever a file is added or removed. A name that two files
# of one target define in the same namespace, where at least one of them keeps it to
# itself (in an unnamed namespace, static, or any variable, type or unscoped
# enumerator defined outside a function or class), then clashes, or silently
# becomes an overload, as soon as the two share a batch. So does a macro: one a file
# leaves defined reaches every file after it in its batch, and one defined ahead of
# an #include sets up a header only where no earlier file of the batch included it
# (a header's settings come as a source property, which gives the file a unit of
# its own). This fails, naming the files, on each of these: without any, every
# batching compiles as the files do alone.
#   scripts/check-unity-names.sh [--planted] [DIR...]
# Each DIR (searched recursively) holds one target's files; without DIRs, the
# program's core (src/) and each test program (tests/<area>/, tests/helpers/).
# --planted first checks that each planted kind of clash in tests/fixtures/unity-clashes
# is found, as its expected.txt lists.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ctags >/dev/null || { echo "check-unity-names: ctags (universal-ctags) is missing" >&2; exit 2; }

# names DIR: one line per name that a second file of DIR defines again.
names() {
  local tags
  tags=$(mktemp)
  find "$1" -name '*.cpp' -print0 | sort -z |
    xargs -0 -r ctags -x --_xformat='%{scope}|%{scopeKind}|%N|%{kind}|%{file}|%F|%{C++.properties}' \
      --kinds-c++=-p-m-l-z-L-D-h-x-d --fields=+{file} --fields-c++=+{properties} --language-force=c++ \
      -o - >"$tags"
  awk -F'|' '
    # First the enums: whether each is scoped, and what holds it.
    NR == FNR {
      if ($4 == "enum") { full = ($1 == "" ? "" : $1 "::") $3; scoped[$6, full] = ($7 ~ /scopedenum/); held[$6, full] = $2 }
      next
    }
    {
      scope = $1; skind = $2; name = $3; kind = $4; restricted = ($5 == "file"); file = $6
      if (kind == "enumerator") {
        # An unscoped enumerator belongs to the scope around its enum.
        if (!(skind == "enum" && ((file, scope) in scoped)) || scoped[file, scope]) next
        skind = held[file, scope]
        sub(/(::)?[^:]+$/, "", scope)
      }
      if (skind != "" && skind != "namespace") next  # a member, a local
      if (kind == "namespace") next
      if (kind == "function" && name ~ /^[A-Z0-9_]+$/) next  # TEST(...) and the like
      # A function outside an unnamed namespace and not static has external
      # linkage: the same one twice is a link error already, others overloads. Beside
      # a file-private one of its name it is either.
      external = (kind == "function" && scope !~ /(^|::)__anon[0-9a-f]+$/ && !restricted)
      # What an unnamed namespace holds is seen in the one around it.
      gsub(/(::)?__anon[0-9a-f]+/, "", scope)
      sub(/^::/, "", scope)
      key = (scope == "" ? "" : scope "::") name
      n = count[key]
      for (i = 1; i <= n; i++) {
        other = seen_file[key, i]
        if (other == file || (external && seen_external[key, i]) || (key, other, file) in told) continue
        told[key, other, file] = 1
        print key " in " other " and " file
      }
      count[key] = ++n
      seen_file[key, n] = file
      seen_external[key, n] = external
    }' "$tags" "$tags"
  rm -f "$tags"
}

# macros DIR: one line per macro a file of DIR leaves defined or defines ahead of an
# #include, and per file of DIR whose words a macro left defined would replace.
macros() {
  local files left
  mapfile -d '' files < <(find "$1" -name '*.cpp' -print0 | sort -z)
  [ ${#files[@]} -gt 0 ] || return 0
  left=$(awk '
    function leave() { for (name in open) print "left|" name "|" file; delete open }
    FNR == 1 { leave(); file = FILENAME }
    /^[ \t]*#[ \t]*define[ \t]/ {
      name = $0; sub(/^[ \t]*#[ \t]*define[ \t]+/, "", name); sub(/[^A-Za-z0-9_].*/, "", name)
      open[name] = 1
    }
    /^[ \t]*#[ \t]*undef[ \t]/ {
      name = $0; sub(/^[ \t]*#[ \t]*undef[ \t]+/, "", name); sub(/[^A-Za-z0-9_].*/, "", name)
      delete open[name]
    }
    /^[ \t]*#[ \t]*include[ \t]/ {
      for (name in open) if (!((FILENAME, name) in early)) { early[FILENAME, name] = 1; print "early|" name "|" FILENAME }
    }
    END { leave() }
  ' "${files[@]}")
  [ -n "$left" ] || return 0
  local what name file other
  while IFS='|' read -r what name file; do
    if [ "$what" = early ]; then
      echo "#define $name in $file comes ahead of an #include"
      continue
    fi
    echo "#define $name in $file is left defined"
    for other in "${files[@]}"; do
      if [ "$other" != "$file" ] && grep -qw -- "$name" "$other"; then
        echo "#define $name in $file meets $name in $other"
      fi
    done
  done <<<"$left"
}

clashes() {
  names "$1"
  macros "$1"
}

if [ "${1:-}" = --planted ]; then
  shift
  planted=tests/fixtures/unity-clashes
  found=$(clashes "$planted")
  if [ "$found" != "$(cat "$planted/expected.txt")" ]; then
    echo "check-unity-names: the planted clashes were not found as $planted/expected.txt lists them; found:" >&2
    echo "$found" >&2
    exit 1
  fi
  echo "check-unity-names: each planted clash is found"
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
    echo "check-unity-names: what two files of $dir would share in a batch:"
    echo "$found" | sed 's/^/  /'
    status=1
  fi
done
[ "$status" = 0 ] && echo "check-unity-names: no name or macro shared between the files of $# targets"
exit "$status"
