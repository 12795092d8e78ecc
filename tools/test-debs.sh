#!/usr/bin/env bash
# Installs the packages that tools/build-debs.sh made, runs their
# autopkgtest (debian/tests/print-and-serve) against them on this machine,
# removes them (no process of the service user may be left), purges them and
# checks that the machine has no file of theirs left. As root.
#
#   tools/test-debs.sh [PACKAGE_DIR]        (default out/debs)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
debs="$(realpath "${1:-$repo/out/debs}")"
[ "$(id -u)" -eq 0 ] || { echo "Please run as root: the packages are installed on this machine." >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
packages=(printer-driver-zx zx-printer-app)
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
        echo "$package is installed already: purge it first (apt-get purge $package)." >&2
        exit 1
    fi
done

# The autopkgtest's server takes root's control socket path. A server that
# runs there already is the user's: stop rather than take it over. A file
# left there by a server that is gone is set aside and put back at the end,
# so that neither the test nor the comparison below counts it.
socket=/run/zxprinter.sock
if pgrep -x zxprinter >/dev/null; then
    echo "A zxprinter server runs on this machine: stop it first (the test uses $socket)." >&2
    exit 1
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/zx-debtest.XXXXXX")"
purge() { apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true; }
restore_socket() { if [ -e "$work/stale.sock" ] || [ -L "$work/stale.sock" ]; then mv -f "$work/stale.sock" "$socket"; fi; }
trap 'purge; restore_socket; rm -rf "$work"' EXIT
if [ -e "$socket" ] || [ -L "$socket" ]; then
    echo "setting aside $socket, which no running server owns, until the test ends"
    mv "$socket" "$work/stale.sock"
fi

# Every file outside the package manager's own records, the logs and caches,
# and the service manager's runtime state (systemd-analyze verify below
# leaves a mark of its unit loading in /run/systemd); nor the backups the
# user tools keep of their databases (Debian 13's useradd writes
# /etc/subuid- and /etc/subgid- when the test adds its administrator): they
# are the tools', as /etc/passwd- is, and no package's. Whatever else the
# packages made must be gone after the purge.
user_tool_backups='^/etc/(passwd|group|shadow|gshadow|subuid|subgid)-$'
snapshot() {
    find /etc /usr /lib /var /run -xdev \
        \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \
           -o -path /var/tmp -o -path /run/user -o -path /run/systemd \) -prune -o -print 2>/dev/null |
        grep -Ev "$user_tool_backups" | sort
}
install_packages() {
    apt-get install -y -qq --no-install-recommends "$debs"/printer-driver-zx_*.deb "$debs"/zx-printer-app_*.deb \
        cups cups-client cups-daemon cups-filters cups-ipp-utils ghostscript iproute2 passwd procps >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; exit 1; }
}

# The packages' dependencies and the test's belong to the machine as it was.
install_packages
purge
snapshot >"$work/before"

echo "=== install"
install_packages
for package in "${packages[@]}"; do dpkg -L "$package" | grep -v '^/\.$' | xargs -d '\n' ls -ld | sed 's/^/  /'; done
ls -l /etc/zelnor/*/
id zxprinter
# The unit where this release's systemd looks for the units of packages.
unit=$(dpkg -L zx-printer-app | grep '/systemd/system/zxprinter\.service$')
unit_dir=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || :)
if [ -n "$unit_dir" ] && [ "$unit" != "$unit_dir/zxprinter.service" ]; then
    echo "FAIL: the unit is $unit, not in $unit_dir, where this release's systemd.pc puts units" >&2
    exit 1
fi
echo "the unit is $unit"
auth_units=("${unit%/*}/zxprinter-auth.service" "${unit%/*}/zxprinter-auth.socket")
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$unit" "${auth_units[@]}"
    echo "systemd-analyze verify: the units are sound"
fi
# Rated as systemd's offline security review rates them: at most 2.0 each,
# and zxprinter without the shadow group (skipped without --offline).
"$repo/tools/unit-exposure.sh" "$unit" "${auth_units[0]}" || [ $? -eq 77 ]

echo "=== debian/tests/print-and-serve"
"$repo/debian/tests/print-and-serve"

echo "=== remove"
apt-get remove -y -qq "${packages[@]}" >/dev/null
if pgrep -u zxprinter >/dev/null; then
    echo "FAIL: processes of zxprinter are left after apt-get remove:" >&2
    pgrep -a -u zxprinter >&2
    exit 1
fi
echo "no process of the user zxprinter"

echo "=== purge"
purge
snapshot >"$work/after"
if ! diff "$work/before" "$work/after" >"$work/left"; then
    echo "FAIL: the install and purge left these changes (> new, < gone):" >&2
    cat "$work/left" >&2
    exit 1
fi
echo "no file left behind"
echo "1 passed, 0 failed"
