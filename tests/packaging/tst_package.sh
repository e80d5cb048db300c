#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages of a built tree, checked three ways:
#   1. what each package holds, and the verdicts of lintian and desktop-file-validate;
#   2. a writable installation made with `cmake --install` keeps everything beside the
#      executable, and the demo picks its language from the locale;
#   3. installed with dpkg -i into a throw-away Debian 12 root, an ordinary account of
#      the operators' group runs the station (station.py) with its accounts served by
#      kxaccountsd started as its units say, another account can read none of its
#      files, and a purge keeps what the operators made.
#
#   tst_package.sh <source-dir> <build-dir> <scratch-dir> [cpack]
#
# Step 3 works on an overlay of a minimal root that debootstrap makes once and that is
# kept in KX_TEST_ROOT_CACHE (default /var/cache/kxshell-tests); making it downloads
# about 150 MB from KX_DEBIAN_MIRROR (default http://deb.debian.org/debian). Without
# root rights, debootstrap or the network, and where no mount namespace or overlay can be
# made (many containers and chroots), the step is skipped with a message.
set -euo pipefail
source_dir="$1"
build="$2"
scratch="$3"
cpack="${4:-cpack}"
here="$(cd "$(dirname "$0")" && pwd)"

fail() { echo "FAIL: $*" >&2; exit 1; }
started_at=$(date +%s)
elapsed() { echo "$(( $(date +%s) - started_at )) s"; }

rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/pkg"

# --- 1. the packages ------------------------------------------------------------------
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack did not build the packages"; }
package_file() {
    local file
    file="$(ls "$scratch"/out/"$1"_*."$2" 2>/dev/null | head -n 1)"
    [ -n "$file" ] || fail "cpack wrote no $1 package ($2) into $scratch/out: $(ls "$scratch/out")"
    echo "$file"
}
runtime_deb="$(package_file kxshell deb)"
dev_deb="$(package_file kxshell-dev deb)"
demo_deb="$(package_file kxshell-demo deb)"
runtime_dbg="$(package_file kxshell-dbgsym ddeb)"
echo "packages: $(cd "$scratch/out" && ls *.deb *.ddeb | tr '\n' ' ')"
for deb in "$runtime_deb" "$dev_deb" "$demo_deb" "$runtime_dbg"; do
    dpkg-deb -x "$deb" "$scratch/pkg/$(dpkg-deb --field "$deb" Package)"
done
runtime="$scratch/pkg/kxshell"
dev="$scratch/pkg/kxshell-dev"
demo="$scratch/pkg/kxshell-demo"

expect_files() {
    local root="$1"
    shift
    for path in "$@"; do
        [ -e "$root$path" ] || [ -L "$root$path" ] || fail "$(basename "$root") lacks $path"
    done
}
expect_files "$runtime" /opt/kxshell/kxshell /opt/kxshell/kxusers /opt/kxshell/kxctl /opt/kxshell/kxforms /opt/kxshell/kxcrashbox \
    /opt/kxshell/plugins /opt/kxshell/i18n /opt/kxshell/kxshell_log4cplus.properties \
    /etc/kxshell/kxshell_log4cplus.properties /usr/share/doc/kxshell/copyright
expect_files "$dev" /opt/kxshell/include/kxshell/imaincallback.h /opt/kxshell/include/kxshell/imainfilter.h \
    /opt/kxshell/lib/cmake/KxShell/KxShellConfig.cmake /opt/kxshell/lib/cmake/KxShell/KxShellConfigVersion.cmake
expect_files "$demo" /opt/kxshell/libkxMain.so /opt/kxshell/ui/main.ui /opt/kxshell/ui/app.json \
    /opt/kxshell/ui/kxshell.json /opt/kxshell/i18n/demo_zh.qm /usr/share/applications/kxshell-demo.desktop \
    /usr/share/icons/hicolor/scalable/apps/kxshell.svg
[ ! -e "$runtime/opt/kxshell/ui" ] && [ ! -e "$runtime/opt/kxshell/include" ] \
    || fail "the runtime package holds the demo's or the SDK's files"
[ "$(readlink "$runtime/opt/kxshell/kxshell_log4cplus.properties")" = /etc/kxshell/kxshell_log4cplus.properties ] \
    || fail "the shell's log configuration does not lead to /etc/kxshell"
dpkg-deb --field "$demo_deb" Depends | grep -q "kxshell (= " || fail "the demo does not depend on the runtime"
dpkg-deb --field "$demo_deb" Recommends | grep -q fonts-noto-cjk || fail "the demo does not recommend CJK fonts"
# The demo's forms pass the packaged checker, with the station's description as installed.
"$runtime/opt/kxshell/kxforms" check "$demo/opt/kxshell/ui" > "$scratch/kxforms.out" 2>&1 \
    || { cat "$scratch/kxforms.out" >&2; fail "kxforms check reports problems in the demo package's forms"; }

# The station's description names the state directory, which is no library directory.
python3 - "$demo/opt/kxshell/ui/kxshell.json" <<'EOF' || fail "ui/kxshell.json of the demo package"
import json, sys
description = json.load(open(sys.argv[1]))
assert description.get("state_dir") == "/var/lib/kxshell", description.get("state_dir")
assert not any(str(p).startswith("/var") for p in description.get("dll_paths", [])), description["dll_paths"]
EOF

# Stripped binaries; the debug information sits under the build id, where lldb and gdb
# look for it.
for binary in "$runtime/opt/kxshell/kxshell" "$demo/opt/kxshell/libkxMain.so"; do
    file "$binary" | grep -q ", stripped" || fail "$binary is not stripped"
done
build_id="$(readelf -n "$runtime/opt/kxshell/kxshell" | sed -n 's/.*Build ID: *//p')"
[ -n "$build_id" ] || fail "kxshell carries no build id"
debug_file="$scratch/pkg/kxshell-dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
[ -s "$debug_file" ] || fail "kxshell-dbgsym has no debug file for build id $build_id"
if command -v lldb >/dev/null; then
    lldb --batch -o "settings set target.debug-file-search-paths $scratch/pkg/kxshell-dbgsym/usr/lib/debug" \
        -o "target create $runtime/opt/kxshell/kxshell" -o "image lookup -r -n QKxApplication::Run" \
        > "$scratch/lldb.out" 2>&1 || true
    grep -q "QKxApplication::Run" "$scratch/lldb.out" \
        || { cat "$scratch/lldb.out" >&2; fail "lldb does not find kxshell's functions through the dbgsym package"; }
fi

if command -v lintian >/dev/null; then
    for deb in "$runtime_deb" "$dev_deb" "$demo_deb"; do
        lintian --allow-root --no-cfg "$deb" > "$scratch/lintian.out" 2>&1 || true
        sed "s|^|  lintian: |" "$scratch/lintian.out"
        ! grep -q "^E:" "$scratch/lintian.out" || fail "lintian reports errors for $(basename "$deb")"
    done
else
    echo "lintian not installed: the packages' lintian check is skipped (scripts/deps installs it)"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$demo/usr/share/applications/kxshell-demo.desktop" \
        || fail "the menu entry does not pass desktop-file-validate"
fi

# The SDK of the development package serves find_package(KxShell).
mkdir -p "$scratch/sdkprobe"
cat > "$scratch/sdkprobe/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(sdkprobe CXX)
find_package(KxShell 1.0 REQUIRED)
get_target_property(dirs KxShell::sdk INTERFACE_INCLUDE_DIRECTORIES)
message(STATUS "KxShell SDK headers: ${dirs}")
EOF
cmake -S "$scratch/sdkprobe" -B "$scratch/sdkprobe/build" -DCMAKE_PREFIX_PATH="$dev/opt/kxshell" \
    > "$scratch/sdkprobe.out" 2>&1 || { cat "$scratch/sdkprobe.out" >&2; fail "find_package(KxShell) failed"; }
grep -q "KxShell SDK headers: $dev/opt/kxshell/include/kxshell" "$scratch/sdkprobe.out" \
    || { cat "$scratch/sdkprobe.out" >&2; fail "find_package(KxShell) names other headers"; }
echo "step 1 (contents, lintian, dbgsym, SDK) done after $(elapsed)"

# --- 2. a writable installation keeps its files beside the executable --------------------
inst="$scratch/inst"
cmake --install "$build" --prefix "$inst" > "$scratch/install.log" 2>&1 \
    || { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
[ ! -e "$inst/ui/kxshell.json" ] && [ ! -e "$inst/kxshell_log4cplus.properties" ] \
    || fail "cmake --install laid out the station's files of the package"
# The shell and its controller meet on a local socket in the temporary directory: a
# directory of the test's own keeps other shells on this machine out of the exchange.
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR"
run_unpacked() { # run_unpacked <LANG>: starts the shell, waits for its loop, quits it
    local lang="$1" out="$scratch/kxshell-$1.out"
    (cd "$scratch" && LANG="$lang" LC_ALL="$lang" LANGUAGE= exec "$inst/kxshell") > "$out" 2>&1 &
    local shell=$!
    local started=0
    for _ in $(seq 1 600); do
        if grep -q "App exec" "$out" "$scratch"/log/*.log 2>/dev/null; then
            started=1
            break
        fi
        kill -0 "$shell" 2>/dev/null || break
        sleep 0.1
    done
    if [ "$started" != 1 ]; then
        kill "$shell" 2>/dev/null || true
        cat "$out" >&2
        fail "the installed shell ($lang) did not reach its event loop"
    fi
    # The first save of the remembered edits comes 50 ms after the start.
    sleep 0.5
    "$inst/kxctl" quit kxshell --wait-connect 30000 > "$scratch/kxctl.out" 2>&1 \
        || { kill "$shell" 2>/dev/null; cat "$scratch/kxctl.out" >&2; fail "kxctl quit failed"; }
    wait "$shell" || fail "the installed shell ($lang) did not end cleanly on kxctl quit"
}
rm -rf "$scratch/log"
run_unpacked C
grep -q "Init MainFilter" "$scratch/log/kxshell.log" || fail "the installed shell did not load its main module"
! grep -q "^.*Translation .* not used" "$scratch/log/kxshell.log" \
    || fail "a translation of the demo could not be used"
[ -f "$inst/i18n/demo_de.qm" ] && [ -f "$inst/i18n/demo_zh.qm" ] \
    || fail "the demo's German and Chinese translations are not installed"
[ -f "$inst/users.db" ] || fail "users.db is not beside the executable of a writable installation"
[ -f "$inst/ui/uiedit.json" ] || fail "uiedit.json is not in the ui directory of a writable installation"
rm -rf "$scratch/log"
run_unpacked zh_CN.UTF-8
grep -q "Init MainFilter" "$scratch/log/kxshell.log" || fail "the installed shell did not start in a Chinese session"
echo "step 2 (writable installation, its languages, a Chinese session) done after $(elapsed)"

# --- 3. installed on a Debian 12 root, used by an operator who is not root -----------------
skip_root() {
    echo "SKIPPED step 3, the installation on a Debian root: $*"
    echo "PASS (steps 1 and 2)"
    exit 0
}
# The root is made once per machine (debianroot.sh; scripts/test starts it early in the
# background, and then this only waits for it).
base="$(bash "$here/debianroot.sh" "$scratch/root-maker")" || skip_root "$base"
echo "Debian root ready after $(elapsed)"

mkdir -p "$scratch/upper" "$scratch/work" "$scratch/root"
# Everything below runs in a mount and process namespace of its own: the overlay, /proc
# and /dev disappear with it, whatever happens to this script.
cat > "$scratch/install.sh" <<'INSTALL'
set -euo pipefail
base="$1"; scratch="$2"; here="$3"; source_dir="$4"; shift 4
root="$scratch/root"
fail() { echo "FAIL: $*"; exit 1; }
mount -t overlay overlay -o "lowerdir=$base,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/dev/shm"
mount -t tmpfs tmpfs "$root/tmp"
in_root() { chroot "$root" "$@"; }

# An account store of an earlier release, in the place it had then, with a row of the
# old password form: the package moves it to the accounts service once.
mkdir -p "$root/var/lib/kxshell"
python3 "$here/legacystore.py" "$root/var/lib/kxshell/users.db" legacy legacy-secret 9

mkdir -p "$root/tmp/debs"
# The station: runtime and product. The SDK package is checked on this machine (step 1).
cp "$@" "$root/tmp/debs/"
in_root sh -c 'dpkg -i /tmp/debs/*.deb' || { cp /etc/resolv.conf "$root/etc/resolv.conf"
         in_root sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get -f install -y -qq --no-install-recommends' \
             || fail "dpkg -i: the packages do not install"; }
in_root dpkg-query -W -f '${Package} ${Status}\n' kxshell kxshell-demo
in_root getent group kxshell > /dev/null || fail "the package made no group kxshell"
for entry in /var/lib/kxshell:2770 /var/lib/kxshell/crash:3770 /var/log/kxshell:3770; do
    dir="${entry%:*}"
    [ "$(in_root stat -c '%U:%G %a' "$dir")" = "root:kxshell ${entry##*:}" ] \
        || fail "$dir is $(in_root stat -c '%U:%G %a' "$dir"), expected root:kxshell ${entry##*:}"
done

# The accounts service: its system account, its private directory holding the store
# moved there, its units.
in_root getent passwd kxaccounts > /dev/null || fail "the package made no account kxaccounts"
[ "$(in_root stat -c '%U:%G %a' /var/lib/kxaccounts)" = "kxaccounts:kxaccounts 700" ] \
    || fail "/var/lib/kxaccounts is $(in_root stat -c '%U:%G %a' /var/lib/kxaccounts), expected kxaccounts:kxaccounts 700"
[ "$(in_root stat -c '%U %a' /var/lib/kxaccounts/users.db)" = "kxaccounts 600" ] \
    || fail "postinst did not move users.db to the accounts service"
[ ! -e "$root/var/lib/kxshell/users.db" ] || fail "postinst left users.db readable by the operators"
for unit in kxaccountsd.socket kxaccountsd.service; do
    [ -f "$root/lib/systemd/system/$unit" ] || fail "the package lacks the unit $unit"
done
# No init runs here: the service is started as its units say.
mkdir -p "$root/tmp/kxtest"
cp "$here/socketunit.py" "$root/tmp/kxtest/"
in_root python3 /tmp/kxtest/socketunit.py /lib/systemd/system kxaccountsd > "$scratch/kxaccountsd.log" 2>&1 &
for i in $(seq 1 100); do [ -S "$root/run/kxshell/accounts.sock" ] && break; sleep 0.2; done
[ "$(in_root stat -c '%U:%G %a' /run/kxshell/accounts.sock)" = "root:kxshell 660" ] \
    || fail "the accounts socket is not root:kxshell 660"
# Root logs in as the moved administrator (whose password is upgraded on the way) and
# adds the operator's account of the station test.
printf 'legacy-secret\nline-4-secret\n' | in_root /opt/kxshell/kxusers --as legacy add operator --level 9 \
    || { cat "$scratch/kxaccountsd.log"; fail "kxusers could not add an account through the accounts service"; }
grep -q 'password_upgrade result=ok id="legacy"' "$scratch/kxaccountsd.log" \
    || { cat "$scratch/kxaccountsd.log"; fail "the moved account's password was not upgraded at its login"; }

# The one command that makes an account an operator of the station.
in_root useradd --create-home --shell /bin/sh operator1
in_root adduser --quiet operator1 kxshell
in_root useradd --create-home --shell /bin/sh operator2
in_root adduser --quiet operator2 kxshell
in_root useradd --create-home --shell /bin/sh stranger

cp "$here/station.py" "$source_dir/tests/e2e/kxdriver.py" "$source_dir/tests/e2e/scenarios.py" "$root/tmp/kxtest/"
chmod -R a+rX "$root/tmp/kxtest"
as_user() { # as_user NAME command...: a login-like environment of that account
    local name="$1"
    shift
    in_root runuser -u "$name" -- env -i HOME="/home/$name" USER="$name" LOGNAME="$name" \
        PATH=/usr/bin:/bin LANG=C.UTF-8 PYTHONDONTWRITEBYTECODE=1 "$@"
}
as_user operator1 python3 /tmp/kxtest/station.py /home/operator1/artefacts || {
    cp -r "$root/home/operator1" "$scratch/operator1" 2>/dev/null
    tail -n 40 "$root"/var/log/kxshell/*.log 2>/dev/null
    fail "the station scenario failed (screens and stderr in $scratch/operator1)"; }

# Neither the shell nor kxusers made an empty account store for the operators to write.
[ ! -e "$root/var/lib/kxshell/users.db" ] || fail "a users.db beside the operators' files again"
for file in /var/lib/kxaccounts/users.db /var/lib/kxshell/uiedit.json /var/log/kxshell/operator1.log; do
    if as_user stranger cat "$file" > /dev/null 2>&1; then
        fail "an account outside the group kxshell can read $file"
    fi
done
# Another operator of the station may not remove or replace the first one's log or dumps.
for file in /var/log/kxshell/operator1.log $(cd "$root" && ls var/lib/kxshell/crash/ | sed 's|^|/var/lib/kxshell/crash/|'); do
    if as_user operator2 rm -f "$file" 2>/dev/null || [ ! -e "$root$file" ]; then
        fail "another operator could remove $file"
    fi
done
in_root ls -ln /var/lib/kxshell /var/lib/kxshell/crash /var/log/kxshell

# A purge takes the log away and keeps the accounts, the edits and the dumps.
in_root dpkg --purge kxshell-demo kxshell
[ ! -e "$root/var/log/kxshell" ] || fail "the purge left the log directory"
[ -s "$root/var/lib/kxaccounts/users.db" ] || fail "the purge removed the accounts"
ls "$root"/var/lib/kxshell/crash/*.dmp > /dev/null || fail "the purge removed the crash dumps"
[ ! -e "$root/opt/kxshell/kxshell" ] || fail "the purge left the program"
echo "station PASS"
INSTALL
station=0
unshare --mount --pid --fork --kill-child bash "$scratch/install.sh" "$base" "$scratch" "$here" "$source_dir" \
    "$runtime_deb" "$demo_deb" > "$scratch/station.log" 2>&1 < /dev/null || station=$?
sed 's/^/  root: /' "$scratch/station.log"
[ "$station" = 0 ] || fail "the installation on the Debian root failed (exit $station)"
echo "step 3 (dpkg -i on Debian 12, operator not root) done after $(elapsed)"
echo "PASS"
