#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package of a built tree, unpacks it into a scratch root and checks
# that the installation is complete and runs from there.
#   tst_package.sh <build-dir> <scratch-dir> [cpack]
set -euo pipefail
build="$1"
scratch="$2"
cpack="${3:-cpack}"

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/root"

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack did not build the package"; }
deb="$(ls "$scratch"/out/*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || fail "cpack wrote no .deb into $scratch/out"
echo "package: $(basename "$deb")"

dpkg-deb --field "$deb" Package | grep -qx kxshell || fail "the package is not named kxshell"
dpkg -x "$deb" "$scratch/root"

prefix="$scratch/root/opt/kxshell"
for path in kxshell kxusers kxctl kxforms kxcrashbox libkxMain.so log4cplus.properties \
            ui/main.ui ui/app.json i18n/demo_zh.qm plugins \
            include/kxshell/imaincallback.h include/kxshell/imainfilter.h \
            lib/cmake/KxShell/KxShellConfig.cmake lib/cmake/KxShell/KxShellConfigVersion.cmake \
            share/applications/kxshell.desktop; do
    [ -e "$prefix/$path" ] || fail "the package lacks /opt/kxshell/$path"
done
for program in kxshell kxusers kxctl kxforms kxcrashbox; do
    [ -x "$prefix/$program" ] || fail "/opt/kxshell/$program is not executable"
done
grep -q '^Exec=/opt/kxshell/kxshell' "$prefix/share/applications/kxshell.desktop" \
    || fail "the desktop entry does not start /opt/kxshell/kxshell"
# The installed forms pass the installed checker (ui/ beside it by default).
"$prefix/kxforms" check > "$scratch/kxforms.out" 2>&1 \
    || { cat "$scratch/kxforms.out" >&2; fail "kxforms check reports problems in the installed forms"; }

# The installation must run where it was unpacked, not only under /opt: started from
# another working directory, it finds its module, forms and translation beside itself.
cd "$scratch"
# The shell and its controller meet on a local socket in the temporary directory: a
# directory of the test's own keeps other shells on this machine out of the exchange.
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR"
"$prefix/kxshell" > "$scratch/kxshell.out" 2>&1 &
shell=$!
trap 'kill "$shell" 2>/dev/null || true' EXIT

started=0
for _ in $(seq 1 600); do
    if grep -q "App exec" "$scratch/kxshell.out" "$prefix"/log/*.log 2>/dev/null; then
        started=1
        break
    fi
    kill -0 "$shell" 2>/dev/null || break
    sleep 0.1
done
if [ "$started" != 1 ]; then
    cat "$scratch/kxshell.out" >&2
    fail "the installed shell did not reach its event loop"
fi
grep -q "Install Translator Success" "$scratch/kxshell.out" "$prefix"/log/*.log 2>/dev/null \
    || fail "the installed shell did not install the demo's translation"
grep -q "Init MainFilter" "$scratch/kxshell.out" "$prefix"/log/*.log 2>/dev/null \
    || fail "the installed shell did not load its main module"

# The packaged controller tells the packaged shell to quit.
"$prefix/kxctl" quit kxshell --wait-connect 30000 > "$scratch/kxctl.out" 2>&1 \
    || { cat "$scratch/kxctl.out" >&2; fail "kxctl quit failed"; }
for _ in $(seq 1 300); do
    kill -0 "$shell" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$shell" 2>/dev/null; then
    fail "the installed shell did not quit on kxctl quit"
fi
trap - EXIT
echo "PASS"
