#!/usr/bin/env bash
# Installs the Debian packages of tools/debian-packages.txt that are missing
# (the names there are those of Debian 12 and 13 alike), or those of the
# packages named on the command line.
# Needs root (or sudo) only when something is missing.
#
#   tools/install-deps.sh [PACKAGE...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
wanted=("$@")
if [ ${#wanted[@]} -eq 0 ]; then
    while read -r package; do
        case "$package" in ''|'#'*) continue ;; esac
        wanted+=("$package")
    done < "$here/debian-packages.txt"
fi
missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        run_as_root=(sudo)
    else
        echo "Please install as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -qq
"${run_as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
