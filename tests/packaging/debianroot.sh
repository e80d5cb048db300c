#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes, once per machine, the minimal Debian 12 root on which the package test installs
# the packages, or brings its package list up to date. The package test runs it before
# its installation step; scripts/test also starts it in the background as soon as the
# packages are installed, so that the download overlaps the builds (the package test
# then only waits for the lock).
#
#   debianroot.sh <scratch-dir>
#
# The root is kept in KX_TEST_ROOT_CACHE (default /var/cache/kxshell-tests)/bookworm and
# made from KX_DEBIAN_MIRROR (default http://deb.debian.org/debian) in at most
# KX_DEBOOTSTRAP_SECONDS (default 1200). Exits 0 with the root ready; otherwise 1 with the
# reason the root cannot be had on stdout.
set -euo pipefail
scratch="$1"
here="$(cd "$(dirname "$0")" && pwd)"
cannot() { echo "$*"; exit 1; }

[ "$(id -u)" = 0 ] || cannot "it needs root (debootstrap, chroot, mounts, dpkg -i)"
for tool in debootstrap unshare chroot flock; do
    command -v "$tool" >/dev/null || cannot "$tool is not installed (scripts/deps installs it)"
done
grep -qw overlay /proc/filesystems || modprobe overlay 2>/dev/null || true
grep -qw overlay /proc/filesystems || cannot "the kernel offers no overlay file system"

cache="${KX_TEST_ROOT_CACHE:-/var/cache/kxshell-tests}"
base="$cache/bookworm"
mkdir -p "$cache" "$scratch"
# A tiny try of the namespace and the mounts first, so that a machine that cannot make
# them (a container, a chroot) gives up before it spends minutes on the root.
probe="$(bash "$here/mountprobe.sh" "$scratch/probe" "$cache")" || cannot "$probe"
# What the station needs besides the packages' own dependencies: an X server, the
# input tool, a window manager, python for the scenario, a font.
# The Qt libraries of both Qt builds are in it, so that one cached root serves both.
root_packages="libqt5widgets5 libqt5network5 libqt5sql5-sqlite libqt5printsupport5 libqt5svg5
    libqt6widgets6 libqt6network6 libqt6sql6-sqlite libqt6printsupport6 libqt6core5compat6 libqt6svg6
    liblog4cplus-2.0.5 libqcustomplot2.1 libqcustomplot2.1-qt6 adduser passwd xvfb xauth xdotool openbox python3 fonts-dejavu-core"
wanted="$(echo $root_packages)"
# One maker at a time: the background run of scripts/test, the Qt 5 and the Qt 6 package
# tests all come here; whoever comes second waits and then finds the root made.
exec 9>"$cache/lock"
flock 9
if [ ! -f "$base/.kxshell-root" ]; then
    # One failed attempt an hour: the later callers of one scripts/test would otherwise
    # each wait out a mirror that cannot be reached.
    failed="$cache/debootstrap.failed"
    if [ -f "$failed" ] && [ $(( $(date +%s) - $(stat -c %Y "$failed") )) -lt 3600 ]; then
        cannot "debootstrap failed less than an hour ago (see $cache/debootstrap.log)"
    fi
    echo "making the Debian 12 root in $base once (debootstrap: minutes on a fast network, at most 20)" >&2
    rm -rf "$base.new"
    # Bounded, so that a slow mirror costs a skipped step rather than the whole run.
    timeout "${KX_DEBOOTSTRAP_SECONDS:-1200}" debootstrap --variant=minbase --include="$(echo $root_packages | tr ' ' ,)" bookworm "$base.new" \
        "${KX_DEBIAN_MIRROR:-http://deb.debian.org/debian}" > "$cache/debootstrap.log" 2>&1 \
        || { rm -rf "$base.new"; touch "$failed"; cannot "debootstrap failed or took too long (see $cache/debootstrap.log)"; }
    rm -f "$failed"
    rm -rf "$base"
    mv "$base.new" "$base"
    echo "$wanted" > "$base/.kxshell-root"
elif [ "$(cat "$base/.kxshell-root")" != "$wanted" ]; then
    cp /etc/resolv.conf "$base/etc/resolv.conf"
    unshare --mount --fork bash -c "mount -t proc proc '$base/proc' && chroot '$base' sh -c \
        'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $wanted'" \
        > "$cache/update.log" 2>&1 || cannot "the cached root could not get its packages (see $cache/update.log)"
    echo "$wanted" > "$base/.kxshell-root"
fi
echo "$base"
