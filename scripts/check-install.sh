#!/usr/bin/env bash
# The release as a user installs it: scripts/install.sh (which builds the release
# when it is not up to date) installs into a temporary HOME, the desktop entry must
# pass desktop-file-validate, and a flow through WebKitWebDriver (e2e/install/)
# starts the installed copy, creates and unlocks its database and exports an invoice
# PDF, with the checkout and the build folders hidden from it; --uninstall then
# removes exactly the installed files and leaves the data. Needs DISPLAY
# (scripts/test.sh runs it as a stage).
#   scripts/check-install.sh [BUILD_DIR]   installs BUILD_DIR/velmoran as it was built
#
# The folders are hidden in a private mount namespace, each under an empty tmpfs:
# as root with `unshare -m`, otherwise in a user namespace of our own (`unshare -r
# -m`), the flow then running under the caller's own user id again. In a chroot,
# whose root is no mount point, neither can make every mount private: as root the
# namespace then keeps the mounts' propagation and each mount it can name is made
# private inside it; a folder that lies on none of them (on the chroot's own root, whose
# mount it cannot name) cannot be hidden without the mount reaching the namespace
# outside, and is not tried. The only mounts are those that hide: the flow itself
# (e2e/) and the pinned Node.js are copied into a folder of their own. Where no
# namespace can be made, or a folder cannot be hidden, the flow runs with the checkout
# in place and says so; under CI (CI=true) the check fails instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
from=${1:+$(cd "$1" && pwd)}
home=$(mktemp -d /tmp/velmoran-install-XXXXXX)
run=$(mktemp -d /tmp/velmoran-install-run-XXXXXX)
artifacts="$home-artifacts"
trap 'rm -rf -- "$home" "$run" "$artifacts"' EXIT
# Only HOME decides where things go, as for a user without XDG settings.
clean_env=(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$home")

cd "$root"
"${clean_env[@]}" bash scripts/install.sh ${from:+--from "$from"}
opt="$home/.local/opt/velmoran"
desktop="$home/.local/share/applications/com.example.velmoran.desktop"
icon="$home/.local/share/icons/hicolor/scalable/apps/com.example.velmoran.svg"
for f in "$opt/velmoran" "$opt/typst" "$desktop" "$icon"; do
  [ -f "$f" ] || { echo "check-install: $f was not installed" >&2; exit 1; }
done
grep -qx "Exec=\"$opt/velmoran\"" "$desktop" || { echo "check-install: the desktop entry starts something else" >&2; exit 1; }
desktop-file-validate "$desktop" || { echo "check-install: the desktop entry is not valid" >&2; exit 1; }

# The folders the installed copy must not need: the checkout and every build folder
# outside it.
hide=("$root")
for d in "$from" "${VELMORAN_RELEASE_DIR:-}" "${VELMORAN_BUILD_DIR:-}"; do
  if [ -z "$d" ] || ! [ -d "$d" ]; then continue; fi
  d=$(cd "$d" && pwd)
  case "$d/" in "$root"/*) continue ;; esac
  case "$home/" in "$d"/*) echo "check-install: $d holds the test's home and cannot be hidden" >&2; exit 1 ;; esac
  hide+=("$d")
done
case "$run/" in "$root"/*) echo "check-install: the checkout holds /tmp and cannot be hidden" >&2; exit 1 ;; esac

source scripts/node-env.sh
node=$(readlink -f "$(command -v node)")
# Linked where the checkout and /tmp share a file system, else copied.
cp -al "$root/e2e" "$run/e2e" 2>/dev/null || { rm -rf "$run/e2e" && cp -a "$root/e2e" "$run/e2e"; }
ln "$node" "$run/node" 2>/dev/null || cp "$node" "$run/node"
# Run inside the namespace as root there: hides the folders, proves they are gone,
# then runs the rest of its arguments. A folder it cannot hide leaves the file
# $run/cannot-hide, which names it, and ends.
hide_and_run='set -eu
run=$1 root=$2 outer=$3 count=$4
shift 4
if [ "${VELMORAN_KEPT_PROPAGATION:-}" = 1 ]; then
  findmnt -rn -o TARGET | while read -r target; do mount --make-private "$target" 2>/dev/null || true; done
  # A folder on none of the mounts listed lies on the mount of the chroot root, which stays shared.
  for folder in "${@:1:$count}"; do
    if ! findmnt -rn -T "$folder" >/dev/null; then
      echo "$folder" >"$run/cannot-hide"
      exit 1
    fi
  done
fi
# mount ARGS... TARGET, unless the mount reaches the namespace of the caller (process $outer).
outside() { findmnt -N "$outer" -rn -M "$1" 2>/dev/null | wc -l; }
mount_here() {
  local target=${*: -1} before
  before=$(outside "$target")
  mount "$@"
  if [ "$(outside "$target")" != "$before" ]; then
    umount "$target"
    echo "check-install: a mount on $target reached the namespace outside: the checkout cannot be hidden here" >&2
    exit 1
  fi
}
hidden=()
for _ in $(seq "$count"); do
  mount_here -t tmpfs -o size=16k,mode=0755 velmoran-hidden "$1"
  hidden+=("$1")
  shift
done
if [ -e "$root/CMakeLists.txt" ]; then echo "check-install: $root is still visible" >&2; exit 1; fi
echo "check-install: the installed program runs with ${hidden[*]} hidden"
cd "$run/e2e"
exec "$@"'
probe=$(mktemp -d "$run/probe-XXXXXX")
namespace=()
as_caller=()
if [ "$(id -u)" = 0 ] && unshare -m --propagation private mount -t tmpfs probe "$probe" 2>/dev/null; then
  namespace=(unshare -m --propagation private)
elif unshare -r -m --propagation private mount -t tmpfs probe "$probe" 2>/dev/null; then
  namespace=(unshare -r -m --propagation private)
  as_caller=(unshare --user --map-user="$(id -u)" --map-group="$(id -g)")
elif [ "$(id -u)" = 0 ] && unshare -m --propagation unchanged true 2>/dev/null; then
  namespace=(env VELMORAN_KEPT_PROPAGATION=1 unshare -m --propagation unchanged)
elif [ "${CI:-}" = true ]; then
  echo "check-install: cannot hide the checkout: no mount namespace can be made here" \
    "(unshare -m needs root with CAP_SYS_ADMIN, unshare -r -m unprivileged user namespaces)" >&2
  exit 1
else
  echo "check-install: NOT hiding the checkout: no private mount namespace can be made here" \
    "(unshare -m needs root with CAP_SYS_ADMIN, unshare -r -m unprivileged user namespaces);" \
    "the installed program runs with $root in place" >&2
fi
rmdir "$probe"

flow=(--test --test-concurrency=1 --test-timeout=180000 'install/*.test.mjs')
flow_env=("${clean_env[@]}" VELMORAN_INSTALLED_PROGRAM="$opt/velmoran" VELMORAN_INSTALLED_HOME="$home"
  VELMORAN_E2E_ARTIFACTS="$artifacts")
rc=0
if [ ${#namespace[@]} -gt 0 ]; then
  how="with ${hide[*]} hidden"
  "${flow_env[@]}" "${namespace[@]}" bash -c "$hide_and_run" hide-and-run "$run" "$root" "$$" "${#hide[@]}" \
    "${hide[@]}" "${as_caller[@]}" "$run/node" "${flow[@]}" || rc=$?
  if [ -f "$run/cannot-hide" ]; then
    why="$(cat "$run/cannot-hide") lies on the chroot's root, whose mount cannot be made private here"
    if [ "${CI:-}" = true ]; then
      echo "check-install: cannot hide the checkout: $why (a mount there would reach the namespace outside)" >&2
      exit 1
    fi
    echo "check-install: NOT hiding the checkout: $why; the installed program runs with $root in place" >&2
    namespace=()
    rc=0
  fi
fi
if [ ${#namespace[@]} -eq 0 ]; then
  how="with the checkout in place"
  echo "check-install: the installed program runs $how"
  (cd "$run/e2e" && "${flow_env[@]}" "$run/node" "${flow[@]}") || rc=$?
fi
if [ -d "$artifacts" ]; then
  kept="${from:-${VELMORAN_RELEASE_DIR:-$root/build-release}}/e2e-artifacts"
  mkdir -p "$kept" && cp -r "$artifacts"/. "$kept/"
fi
[ "$rc" = 0 ] || { echo "check-install: the installed program's flow failed" >&2; exit "$rc"; }

"${clean_env[@]}" bash scripts/install.sh --uninstall
for f in "$opt/velmoran" "$opt/typst" "$desktop" "$icon"; do
  [ ! -e "$f" ] || { echo "check-install: --uninstall left $f" >&2; exit 1; }
done
data="$home/.local/share/com.example.velmoran"
[ -f "$data/velmoran.db" ] || { echo "check-install: --uninstall removed the data ($data)" >&2; ls -la "$data" >&2 || true; exit 1; }
echo "check-install: installed, ran $how, uninstalled; the data stayed"
