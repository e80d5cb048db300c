#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The accounts service's systemd units pass `systemd-analyze verify` (with the command
# pointed at the built program, since /opt/kxshell is not installed here), and keep
# their hardening.
#   tst_units.sh <source-dir> <stage-dir> <scratch-dir>
set -euo pipefail
source_dir="$1"
stage="$2"
scratch="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v systemd-analyze > /dev/null || { echo "SKIPPED: systemd-analyze is missing"; exit 0; }

rm -rf "$scratch"
mkdir -p "$scratch"
sed "s|/opt/kxshell/kxaccountsd|$stage/kxaccountsd|" "$source_dir/packaging/kxaccountsd.service" \
    > "$scratch/kxaccountsd.service"
cp "$source_dir/packaging/kxaccountsd.socket" "$scratch/"
(cd "$scratch" && systemd-analyze verify ./kxaccountsd.socket ./kxaccountsd.service) > "$scratch/verify.log" 2>&1 \
    || { cat "$scratch/verify.log" >&2; fail "systemd-analyze verify"; }
[ ! -s "$scratch/verify.log" ] || { cat "$scratch/verify.log" >&2; fail "systemd-analyze verify warned"; }
for option in NoNewPrivileges=yes PrivateTmp=yes ProtectSystem=strict StateDirectoryMode=0700 User=kxaccounts; do
    grep -qx "$option" "$scratch/kxaccountsd.service" || fail "the service unit lacks $option"
done
echo "units verify"

# The start at the first connection needs a machine that systemd runs, with the
# package installed; neither is the case where the suite runs.
echo "SKIPPED: the start at the first connection is not checked here (no systemd as init)"
