#!/usr/bin/env bash
# Makes a minimal root file system of another Debian release with
# debootstrap and runs commands in it, in a clone of this repository's HEAD:
# how CI checks a release other than the machine's own. As root.
#
#   tools/debian-root.sh make SUITE ROOT        # debootstrap, once
#   tools/debian-root.sh run ROOT COMMAND...    # bash -c COMMAND in ROOT's clone
#
# The root's packages come from the Debian mirror this machine's apt uses
# (ZX_DEBIAN_MIRROR overrides it). Each run starts in a mount and process
# namespace of its own: /proc, /sys, /dev, /dev/pts and a /dev/shm are
# mounted in the root for it, and unmounted when the command ends, on every
# path; every process the command left running in the root ends with it.
# A clean clone of HEAD is laid in ROOT/root/zxdriver before each "run"
# (what an earlier one left there goes), one run at a time.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
readonly debootstrap_seconds=600  # a stalled mirror must fail, not hang (it takes about 1 min)
readonly debootstrap_packages=build-essential,git,ca-certificates

die() {
    echo "debian-root: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts)"

# The host part of the Debian archive this machine's apt reads (deb822 or
# one-line sources), with /debian: the same mirror for the root.
host_mirror() {
    local uri
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -v '^\s*#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | head -n 1 | tr -d ' ')
    echo "${uri:-http://deb.debian.org/debian}"
}

make_root() {
    local suite=$1 root=$2 mirror
    mirror=${ZX_DEBIAN_MIRROR:-$(host_mirror)}
    mirror=${mirror%/}
    if [ -e "$root/.zx-root-complete" ]; then
        echo "debian-root: $root ($suite) is there already"
        return
    fi
    command -v debootstrap >/dev/null || die "debootstrap is not installed (apt-get install debootstrap)"
    # A partial root of an earlier, failed attempt is made anew; anything
    # else in the way stays, and is the user's to move.
    if [ -e "$root" ]; then
        if [ -d "$root/debootstrap" ] || [ -z "$(ls -A "$root" 2>/dev/null)" ]; then
            rm -rf --one-file-system "$root"
        else
            die "$root is there and is no root that debootstrap began: remove it first"
        fi
    fi
    mkdir -p "$(dirname "$root")"
    echo "debian-root: debootstrap $suite from $mirror into $root"
    local log
    log="$(dirname "$root")/debootstrap-$(basename "$root").log"
    if ! timeout --kill-after=30 "$debootstrap_seconds" \
        debootstrap --variant=minbase --include="$debootstrap_packages" "$suite" "$root" "$mirror" >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        [ -f "$root/debootstrap/debootstrap.log" ] && tail -n 30 "$root/debootstrap/debootstrap.log" >&2
        die "debootstrap of Debian $suite from $mirror failed or took more than $debootstrap_seconds s (log: $log)"
    fi
    # The release's updates and security archives, from the same host.
    local security=${mirror%/debian}/debian-security
    cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
    # No service starts in the root from a package's maintainer scripts:
    # nothing would stop it, and the root could not be unmounted.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 0755 "$root/usr/sbin/policy-rc.d"
    touch "$root/.zx-root-complete"
}

# in_namespace ROOT COMMAND: the part of "run" inside the new namespaces,
# as the first process of the process namespace.
in_namespace() {
    local root=$1 command=$2
    # kill -1 below must reach only this namespace's processes.
    [ $$ -eq 1 ] || die "not the first process of a process namespace of its own"
    mounted=()
    finish() {
        # Whatever the command left running goes first (a daemon a package
        # started, say), so that nothing keeps a mount busy.
        kill -KILL -1 2>/dev/null || :
        wait 2>/dev/null || :
        local i
        for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
            umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || :
        done
        mounted=()
    }
    trap finish EXIT
    trap 'exit 143' HUP INT TERM
    mount_in() {  # mount_in TARGET MOUNT-ARGUMENTS...
        local target=$root$1
        shift
        mkdir -p "$target"
        mount "$@" "$target"
        mounted+=("$target")
    }
    mount_in /proc -t proc proc
    mount_in /sys -t sysfs sysfs
    mount_in /dev --bind /dev
    mount_in /dev/pts --bind /dev/pts
    mount_in /dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || :
    # In the background, so that a signal ends the wait (and this process,
    # through the traps) at once; with this process's standard input.
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-}" \
        /bin/bash -c "cd /root/zxdriver && $command" <&0 &
    local status=0
    wait $! || status=$?
    return "$status"
}

run_in_root() {
    local root=$1
    shift
    [ -e "$root/.zx-root-complete" ] || die "$root is no complete root: make it first"
    # One run at a time: each lays the clone anew.
    exec 9>"$root.lock"
    flock -n 9 || die "another command runs in $root: wait for it to end"
    rm -rf "$root/root/zxdriver"
    git clone --quiet --no-hardlinks "$repo" "$root/root/zxdriver"
    # Mount and process namespaces of their own: the mounts are the
    # namespace's only, and when the command ends, so does every process it
    # left in the root. unshare itself ignores SIGINT and SIGTERM: they go
    # to the namespace's first process, which ends the command and cleans up.
    unshare --mount --propagation private --pid --fork --kill-child \
        "$0" __in-namespace "$root" "$*" <&0 &
    local namespace=$!
    trap 'kill -TERM $(cat "/proc/$namespace/task/$namespace/children" 2>/dev/null) 2>/dev/null || :' HUP INT TERM
    local status=0
    while :; do
        wait "$namespace" && status=0 || status=$?
        kill -0 "$namespace" 2>/dev/null || break  # else a signal ended the wait
    done
    return "$status"
}

case "${1:-}" in
    make) [ $# -eq 3 ] || die "usage: $0 make SUITE ROOT"; make_root "$2" "$(realpath -m "$3")" ;;
    run) [ $# -ge 3 ] || die "usage: $0 run ROOT COMMAND..."; root=$(realpath -m "$2"); shift 2; run_in_root "$root" "$@" ;;
    __in-namespace) in_namespace "$2" "$3" ;;
    *) die "usage: $0 make SUITE ROOT | run ROOT COMMAND..." ;;
esac
