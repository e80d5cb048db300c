#!/bin/sh
# SPDX-License-Identifier: MIT
# The operator's side of a crash, in a real X server: the crashed program shows the
# box titled "error" naming the dump, waits while it is open, and ends with its own
# signal once the operator presses Ok.
#   crashbox_flow.sh <probe> <crash box>   (run inside xvfb-run)
set -u
probe="$1"
box="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

QT_QPA_PLATFORM=xcb KX_CRASH_HELPER="$box" "$probe" crash null 2>/dev/null &
pid=$!

window=""
for _ in $(seq 1 100); do
    window="$(xdotool search --onlyvisible --name '^error$' 2>/dev/null | head -1)"
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "FAIL: no window titled error appeared"; kill -9 "$pid"; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the crashed program did not wait for the box"; exit 1; }

dump="$(ls "$work" | grep -E '^[1-9][0-9]*-[0-9a-f]{16}\.dmp$')"
[ -n "$dump" ] || { echo "FAIL: no dump file"; kill -9 "$pid"; exit 1; }
# The box shows the dump's name: the accessible text is not reachable from here, so
# check that the label's text is the one the box was started with.
# (The crashed program's other child is the helper that holds its threads.)
args=""
for child in $(pgrep -P "$pid"); do
    line="$(tr '\0' ' ' < "/proc/$child/cmdline" 2>/dev/null)"
    case "$line" in
        "$box "*) args="$line" ;;
    esac
done
case "$args" in
    *" $dump ") ;;
    *) echo "FAIL: the box was started with '$args', not the dump name $dump"; kill -9 "$pid"; exit 1 ;;
esac

# Press Ok until the box takes the key (a freshly mapped window may not have the focus
# yet), for a bounded time.
for _ in $(seq 1 30); do
    kill -0 "$pid" 2>/dev/null || break
    xdotool windowfocus "$window" 2>/dev/null
    xdotool key --window "$window" Return 2>/dev/null
    xdotool key Return 2>/dev/null
    sleep 1
done
kill -0 "$pid" 2>/dev/null && { echo "FAIL: the program did not end after Ok"; kill -9 "$pid"; exit 1; }
wait "$pid"
status=$?
[ "$status" -eq 139 ] || { echo "FAIL: exit status $status, expected 139 (SIGSEGV)"; exit 1; }
echo "PASS: box for $dump, program ended by SIGSEGV"
