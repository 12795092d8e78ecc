#!/usr/bin/env bash
# Builds the Debian packages printer-driver-zx and zx-printer-app from a
# clean clone of the repository's HEAD and checks them with lintian.
#
#   tools/build-debs.sh [--reproducible] [OUTPUT_DIR]     (default out/debs)
#
# The build dependencies that debian/control declares are installed first
# (apt-get build-dep; as root, or with sudo). DEB_BUILD_OPTIONS=nocheck
# leaves the test suite out of the package build (CI runs it on its own).
# --reproducible builds a second time in another clone at another path and
# requires every .deb (debug symbols too) to be identical, byte for byte.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
reproducible=false
if [ "${1:-}" = --reproducible ]; then
    reproducible=true
    shift
fi
out="$(realpath -m "${1:-$repo/out/debs}")"

if ! git -C "$repo" diff --quiet HEAD -- debian; then
    echo "Note: debian/ has changes that are not committed; the packages are built from HEAD." >&2
fi

run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "Please run as root (apt-get build-dep needs it)." >&2; exit 1; }
    run_as_root=(sudo)
fi
# Every processor builds (dpkg-buildpackage builds with one unless told).
case " ${DEB_BUILD_OPTIONS:-} " in
    *" parallel="*) ;;
    *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac
# The test suite's build dependencies carry the nocheck profile.
case " ${DEB_BUILD_OPTIONS:-} " in
    *" nocheck "*) export DEB_BUILD_PROFILES="${DEB_BUILD_PROFILES:+$DEB_BUILD_PROFILES }nocheck" ;;
esac
profiles=()
[ -n "${DEB_BUILD_PROFILES:-}" ] && profiles=(-P "${DEB_BUILD_PROFILES// /,}")

work="$(mktemp -d "${TMPDIR:-/tmp}/zx-debs.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# build_in DIR: clones HEAD into DIR/zxdriver and builds the packages there.
build_in() {
    mkdir -p "$1"
    git clone --quiet --no-hardlinks "$repo" "$1/zxdriver"
    (
        cd "$1/zxdriver"
        export DEBIAN_FRONTEND=noninteractive
        "${run_as_root[@]}" apt-get install -y -qq --no-install-recommends dpkg-dev debhelper lintian >/dev/null
        "${run_as_root[@]}" apt-get build-dep -y -qq "${profiles[@]}" ./ >/dev/null
        dpkg-buildpackage -us -uc -b >"$1/build.log" 2>&1 || { tail -n 80 "$1/build.log"; exit 1; }
    )
}

build_in "$work/a"
rm -rf "$out"
mkdir -p "$out"
cp "$work"/a/*.deb "$work"/a/*.buildinfo "$work"/a/*.changes "$out"/
cp "$work"/a/build.log "$out"/
for deb in "$out"/*.deb; do
    echo "=== $(basename "$deb")"
    dpkg-deb --contents "$deb" | sed -E 's/^(\S+\s+){5}//'
done

echo "=== lintian"
lintian -I --fail-on error,warning "$out"/*.changes
echo "lintian: no error, no warning"

if $reproducible; then
    echo "=== second build, in another clone at another path"
    build_in "$work/b/second-build-path"
    for deb in "$work"/a/*.deb; do
        name=$(basename "$deb")
        if cmp -s "$deb" "$work/b/second-build-path/$name"; then
            echo "identical: $name $(sha256sum <"$deb" | cut -d' ' -f1)"
        else
            echo "DIFFERENT: $name" >&2
            exit 1
        fi
    done
fi
echo "Packages in $out"
