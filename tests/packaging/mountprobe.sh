#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whether this machine lets the package test make what its installation step needs: a
# mount and process namespace of its own, an overlay whose upper layer lies in the
# scratch directory, /proc of the new process namespace, a tmpfs and a bind mount.
# Many containers and chroots allow none of it (unshare fails with "cannot change root
# filesystem propagation"), and a scratch directory on an overlay (a container's root)
# cannot hold an overlay's upper layer.
#
#   mountprobe.sh <scratch-dir> <lower-dir>
#
# Exits 0 when everything could be made, otherwise 1 with the reason on stdout. Whatever
# it mounts disappears with its namespace; the scratch directory is removed.
set -u
scratch="$1"
lower="$2"

rm -rf "$scratch"
mkdir -p "$scratch/upper" "$scratch/work" "$scratch/root" "$scratch/proc" "$scratch/tmp" "$scratch/dev" \
    || { echo "the scratch directory $scratch cannot be made"; exit 1; }
# The namespace itself, then each mount: the first failure names what could not be made.
errors="$(unshare --mount --pid --fork --kill-child bash -c '
    try() { local what="$1"; shift; "$@" 2>&1 || { echo "cannot mount $what"; exit 1; }; }
    try "an overlay with its upper layer in $2" \
        mount -t overlay overlay -o "lowerdir=$1,upperdir=$2/upper,workdir=$2/work" "$2/root"
    try "/proc of a new process namespace" mount -t proc proc "$2/proc"
    try "a tmpfs" mount -t tmpfs tmpfs "$2/tmp"
    try "/dev by a bind mount" mount --bind /dev "$2/dev"
    ' probe "$lower" "$scratch" 2>&1 < /dev/null)"
status=$?
rm -rf "$scratch"
if [ "$status" != 0 ]; then
    what="$(printf '%s\n' "$errors" | grep '^cannot mount' | head -n 1)"
    detail="$(printf '%s\n' "$errors" | grep -v '^cannot mount' | grep -v '^$' | head -n 1)"
    echo "no mount namespace with an overlay can be made here (a container or a chroot?): ${what:+$what: }${detail:-unshare exited with $status}"
    exit 1
fi
exit 0
