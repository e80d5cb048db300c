#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package test's probe for its installation step (mountprobe.sh), where it really
# fails and where it must not:
#   - on this machine, when it can make a mount namespace, the probe passes and leaves
#     no mount behind (a probe that always fails would skip the step for good);
#   - inside a chroot whose root is no mount point, as on many CI machines, unshare
#     cannot change the root's propagation: the probe fails with that reason;
#   - with the scratch directory on an overlay (a container's root file system), no
#     overlay's upper layer can be made there: the probe fails with the reason.
#
#   tst_mountprobe.sh <scratch-dir>
# Needs root; exits 77 (skipped) without it.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || { echo "SKIP: the mounts need root"; exit 77; }
for tool in unshare chroot ldd; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
rm -rf "$scratch"
mkdir -p "$scratch/lower"

# --- this machine ---------------------------------------------------------------------
if unshare --mount --fork true 2> /dev/null; then
    out="$(bash "$here/mountprobe.sh" "$scratch/probe" "$scratch/lower")" \
        || fail "the probe fails where a mount namespace can be made: $out"
    [ ! -e "$scratch/probe" ] || fail "the probe left its scratch directory"
    ! grep -q "$scratch" /proc/self/mountinfo || fail "the probe left a mount behind: $(grep "$scratch" /proc/self/mountinfo)"
    echo "this machine: the probe passes"
else
    echo "this machine makes no mount namespace itself: only the failing cases are tried"
fi

# --- a chroot whose root is no mount point ----------------------------------------------
jail="$scratch/jail"
mkdir -p "$jail/bin" "$jail/probe" "$jail/proc" "$jail/dev"
mknod -m 666 "$jail/dev/null" c 1 3
for tool in bash rm mkdir unshare mount grep head; do
    path="$(command -v "$tool")"
    cp "$path" "$jail/bin/"
    for lib in $(ldd "$path" | grep -o '/[^ ]*'); do
        mkdir -p "$jail$(dirname "$lib")"
        cp -n "$lib" "$jail$lib"
    done
done
cp "$here/mountprobe.sh" "$jail/probe/"
mkdir -p "$jail/lower"
out="$(chroot "$jail" /bin/bash /probe/mountprobe.sh /scratch /lower)" && fail "the probe passes inside a chroot: $out"
echo "chroot: $out"
grep -q "no mount namespace" <<< "$out" || fail "the reason does not say what is missing: $out"
grep -q "propagation" <<< "$out" || fail "the reason does not name unshare's error: $out"

# --- the scratch directory on an overlay ------------------------------------------------
if grep -qw overlay /proc/filesystems && unshare --mount --fork true 2> /dev/null; then
    mkdir -p "$scratch/outer/lower" "$scratch/outer/upper" "$scratch/outer/work" "$scratch/outer/merged"
    out="$(unshare --mount --fork bash -c '
        mount -t overlay overlay -o "lowerdir=$1/lower,upperdir=$1/upper,workdir=$1/work" "$1/merged" || exit 3
        bash "$2" "$1/merged/scratch" "$3"' overlay "$scratch/outer" "$here/mountprobe.sh" "$scratch/lower")"
    status=$?
    [ "$status" != 3 ] || fail "the outer overlay of the test could not be made"
    [ "$status" != 0 ] || fail "the probe passes with its scratch directory on an overlay"
    echo "scratch on an overlay: $out"
    grep -q "cannot mount an overlay with its upper layer in $scratch/outer/merged/scratch" <<< "$out" \
        || fail "the reason does not name the overlay's upper layer: $out"
fi

rm -rf "$scratch"
echo "PASS"
