#!/usr/bin/env bash
# Fails when a tracked source file is not formatted as .clang-format (C and C++) and
# .prettierrc.json (the page, the browser flows, the benchmarks' scripts) say.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
[ "${1:-}" = --fix ] && fix=1

mapfile -t cxx < <(git ls-files '*.cpp' '*.hpp' '*.c' '*.h')
mapfile -t page < <(git ls-files '*.ts' '*.tsx' '*.js' '*.mjs' '*.css' '*.html' '*.json' | grep -v -e 'package-lock\.json$' -e '^deps/')

source scripts/node-env.sh
prettier=ui/node_modules/.bin/prettier
status=0
if [ "$fix" = 1 ]; then
  clang-format -i "${cxx[@]}"
  "$prettier" --log-level warn --write "${page[@]}"
else
  clang-format --dry-run --Werror "${cxx[@]}" || status=1
  "$prettier" --log-level warn --check "${page[@]}" || status=1
  if [ "$status" != 0 ]; then
    echo "check-format: files above are not formatted; scripts/check-format.sh --fix rewrites them" >&2
  fi
fi
exit "$status"
