#!/bin/sh
# Rates systemd units as systemd-analyze's offline security review does and
# fails when one is exposed more than the bound; the printer application's
# unit must also run without the shadow group.
#
#   tools/unit-exposure.sh [--max N.N] UNIT_FILE...      (default bound 2.0)
#
# Exits 77 (a skipped test) when systemd-analyze is missing or older than
# systemd 250, which has no --offline.
set -eu
max=2.0
if [ "${1:-}" = --max ]; then
    max=$2
    shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--max N.N] UNIT_FILE..." >&2; exit 2; }
if ! command -v systemd-analyze >/dev/null 2>&1 ||
    ! systemd-analyze security --help 2>/dev/null | grep -q -- '--offline'; then
    echo "SKIP: systemd-analyze with --offline (systemd 250 or later) is not installed"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for unit in "$@"; do
    name=$(basename "$unit")
    # Units whose name ends in .in are made at install time: rated as made.
    case "$name" in
        *.in)
            name=${name%.in}
            sed 's|@zx_[a-z]*dir@|/usr/bin|g' "$unit" >"$work/$name"
            unit=$work/$name
            ;;
    esac
    report=$(systemd-analyze security --offline=yes "$unit" 2>&1) || :
    level=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    if [ -z "$level" ]; then
        printf '%s\n' "$report" >&2
        echo "FAIL: systemd-analyze gave no exposure level for $name" >&2
        status=1
        continue
    fi
    if awk -v level="$level" -v max="$max" 'BEGIN { exit !(level > max) }'; then
        printf '%s\n' "$report" | grep '✗' >&2 || :
        echo "FAIL: $name is exposed $level, more than $max" >&2
        status=1
    else
        echo "$name: exposure $level (at most $max)"
    fi
    if grep -Eq '^[[:space:]]*(SupplementaryGroups|Group)=.*\bshadow\b' "$unit" && [ "${name#zxprinter.}" != "$name" ]; then
        echo "FAIL: $name runs zxprinter in the shadow group" >&2
        status=1
    fi
done
exit "$status"
