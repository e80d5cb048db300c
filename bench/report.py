#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the benchmarks of one release build tree and prints one table of ratios.

Every figure is set against a baseline measured in the same run: the in-process
figures come from kxbench (Google Benchmark, repetitions interleaved at random so
that a noisy neighbour hits subject and baseline alike), the start-up figures from
repeated, alternating launches of kxshell and of the bare Qt program.
"""
import argparse
import json
import os
import platform
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import live  # noqa: E402  (row 8, beside this file)

LOG_PROPERTIES = """\
# Written by the benchmark harness: the start-up lines go to standard error.
log4cplus.rootLogger=WARN, console
log4cplus.appender.console=log4cplus::ConsoleAppender
log4cplus.appender.console.logToStdErr=true
log4cplus.appender.console.ImmediateFlush=true
log4cplus.appender.console.layout=log4cplus::PatternLayout
log4cplus.appender.console.layout.ConversionPattern=%m%n
"""


def log(message):
    print(message, file=sys.stderr, flush=True)


# Each row's cases run in a process of their own, subject and baseline interleaved at
# random: a case that leaves a large or fragmented heap behind (the 100 MiB bodies, the
# 5,000-widget forms) must not change what the next row's cases find.
GROUPS = ("LoadForm", "LoadMacroForm", "Events", "SaveTick", "LevelChange", "(Decode|FromJson|ReceiveThenFromJson)_[0-9]+MiB", "SmallFrames|SmallBodies", "Embed")


def run_kxbench(build, reps, bench_filter):
    exe = os.path.join(build, "bench", "kxbench")
    if not os.path.exists(exe):
        log("kxbench is missing (Google Benchmark not found at configure time?)")
        return {}
    results = {}
    # A filter given on the command line runs its cases in one process.
    for index, pattern in enumerate([bench_filter] if bench_filter else GROUPS):
        out = os.path.join(build, "bench", "kxbench.%d.json" % index)
        cmd = [exe, "--benchmark_repetitions=%d" % reps,
               "--benchmark_enable_random_interleaving=true",
               "--benchmark_filter=" + pattern,
               "--benchmark_out=" + out, "--benchmark_out_format=json"]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        log("$ " + " ".join(cmd))
        subprocess.run(cmd, stdout=sys.stderr, env=env, check=False)
        try:
            with open(out) as f:
                data = json.load(f)
        except (OSError, ValueError) as error:
            log("cannot read %s: %s" % (out, error))
            continue
        for entry in data.get("benchmarks", []):
            if entry.get("run_type") != "iteration":
                continue
            name = entry.get("run_name", entry["name"]).split("/")[0]
            slot = results.setdefault(name, {"cpu": [], "real": [], "error": None})
            if entry.get("error_occurred"):
                slot["error"] = entry.get("error_message", "error")
                continue
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry.get("time_unit", "ns")]
            slot["cpu"].append(entry["cpu_time"] * scale)
            slot["real"].append(entry["real_time"] * scale)
    return results


def count_instructions(build, names):
    """Instructions per iteration of each named benchmark, counted by callgrind over the
    measured region only (see bench/benchcollect.h). Stable on a busy machine."""
    exe = os.path.join(build, "bench", "kxbench")
    counts = {}
    if not shutil.which("valgrind") or not os.path.exists(exe):
        log("valgrind or kxbench missing: no instruction counts")
        return counts
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for name in names:
        out = os.path.join(build, "bench", "callgrind.%s" % name)
        js = os.path.join(build, "bench", "callgrind.%s.json" % name)
        log("callgrind: %s" % name)
        subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                        "--callgrind-out-file=" + out, exe,
                        "--benchmark_filter=^%s/" % name, "--benchmark_repetitions=1",
                        "--benchmark_out=" + js, "--benchmark_out_format=json"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=False)
        try:
            with open(js) as f:
                entries = [e for e in json.load(f).get("benchmarks", []) if e.get("run_type") == "iteration"]
            iterations = entries[0]["iterations"] if entries and not entries[0].get("error_occurred") else 0
            total = None
            with open(out) as f:
                for line in f:
                    if line.startswith("summary:") or line.startswith("totals:"):
                        total = int(line.split()[1])
            if iterations and total:
                counts[name] = total / float(iterations)
        except (OSError, ValueError, IndexError, KeyError) as error:
            log("callgrind %s: %s" % (name, error))
    return counts


def wait_for_line(proc, needle, timeout):
    """Reads the merged output until a line holds needle; returns True when seen."""
    deadline = time.monotonic() + timeout
    buffered = b""
    fd = proc.stdout.fileno()
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(fd, 65536)
        if not chunk:
            return False
        buffered += chunk
        if needle in buffered:
            return True
        buffered = buffered[-len(needle):]
    return False


def drain(proc):
    try:
        while os.read(proc.stdout.fileno(), 65536):
            pass
    except OSError:
        pass


def peak_rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def launch(exe, cwd, settle):
    """Time from launch to the "App exec" line, and the peak RSS once settled."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    start = time.perf_counter()
    proc = subprocess.Popen([exe], cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    seen = wait_for_line(proc, b"App exec", 30)
    elapsed = (time.perf_counter() - start) * 1000.0
    reader = threading.Thread(target=drain, args=(proc,), daemon=True)
    reader.start()
    rss = None
    if seen:
        time.sleep(settle)  # let the event loop paint the window
        rss = peak_rss_kib(proc.pid)
    stop(proc)
    reader.join(timeout=2)
    return (elapsed if seen else None), rss


def stage_startup(build):
    stage = os.path.join(build, "stage")
    base = os.path.join(build, "bench", "startup")
    shell_dir = os.path.join(base, "shell")
    bare_dir = os.path.join(base, "bare")
    shutil.rmtree(base, ignore_errors=True)
    for d in (shell_dir, bare_dir):
        shutil.copytree(os.path.join(stage, "ui"), os.path.join(d, "ui"))
    # The shell finds ui/, its log configuration and the main module beside its own
    # file, so it runs from a copy; the module is one that does no work.
    shutil.copy2(os.path.join(stage, "kxshell"), shell_dir)
    module = os.path.join(build, "bench", "nomodule", "libkxMain.so")
    if os.path.exists(module):
        shutil.copy2(module, shell_dir)
    for name in ("kxshell_log4cplus.properties", "log4cplus.properties"):
        with open(os.path.join(shell_dir, name), "w") as f:
            f.write(LOG_PROPERTIES)
    shutil.copy2(os.path.join(build, "bench", "kxbench_bare"), bare_dir)
    return (os.path.join(shell_dir, "kxshell"), shell_dir), (os.path.join(bare_dir, "kxbench_bare"), bare_dir)


def run_startup(build, launches, settle):
    try:
        shell, bare = stage_startup(build)
    except OSError as error:
        log("cannot stage the start-up run: %s" % error)
        return None
    times = {"shell": [], "bare": []}
    rss = {"shell": [], "bare": []}
    log("start-up: %d alternating launches of each program" % launches)
    for _ in range(launches):
        for key, (exe, cwd) in (("bare", bare), ("shell", shell)):
            elapsed, peak = launch(exe, cwd, settle)
            if elapsed is not None:
                times[key].append(elapsed)
            if peak is not None:
                rss[key].append(peak)
    return times, rss


def fmt_ms(value):
    if value is None:
        return "n/a"
    if value >= 100:
        return "%.0f ms" % value
    if value >= 1:
        return "%.1f ms" % value
    return "%.3f ms" % value


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = "unknown"
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    mem = "%.1f GiB" % (int(line.split()[1]) / 1024.0 / 1024.0)
                    break
    except OSError:
        pass
    return "nproc %d, CPU %s, memory %s, %s" % (os.cpu_count() or 0, model, mem, platform.platform())


def qt_of(build):
    """The Qt the build tree was configured against, as its CMake cache says."""
    major, version = "5", ""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("KX_QT_MAJOR:"):
                    major = line.split("=", 1)[1].strip()
    except OSError:
        pass
    for folder in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
        core = os.path.join(folder, "libQt%sCore.so.%s" % (major, major))
        if os.path.exists(core):
            version = os.path.basename(os.path.realpath(core)).split(".so.", 1)[1]
            break
    return "Qt " + (version or major)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="release build tree with KX_BUILD_BENCH=ON")
    parser.add_argument("--reps", type=int, default=5, help="repetitions of each in-process benchmark")
    parser.add_argument("--launches", type=int, default=20, help="launches of each program for start-up")
    parser.add_argument("--settle", type=float, default=1.0, help="seconds a launched program runs before its peak memory is read")
    parser.add_argument("--filter", default="", help="only the kxbench benchmarks matching this regular expression")
    parser.add_argument("--no-startup", action="store_true", help="skip rows 6 and 7")
    parser.add_argument("--no-live", action="store_true", help="skip row 8 (live values under Xvfb)")
    parser.add_argument("--live-seconds", type=int, default=30,
                        help="seconds each receiver of row 8 is fed (default 30; 5 for a quick look)")
    parser.add_argument("--live-runs", type=int, default=3,
                        help="runs of each receiver of row 8, shell and bare taking turns; each figure is their median (default 3)")
    parser.add_argument("--instructions", action="store_true",
                        help="also count instructions with callgrind (several minutes)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    results = run_kxbench(build, args.reps, args.filter)
    startup = None if args.no_startup else run_startup(build, args.launches, args.settle)
    live_results = {} if args.no_live else live.run(build, LOG_PROPERTIES,
                                                    re.compile(args.filter) if args.filter else None,
                                                    args.live_seconds, max(1, args.live_runs))
    counted = [n for n in ("BM_LoadForm_Container", "BM_LoadForm_Bare",
                           "BM_LoadMacroForm_Container", "BM_LoadMacroForm_Bare",
                           "BM_Events_Unhandled_Filtered", "BM_Events_Unhandled_Bare",
                           "BM_Events_KeyRelease_Filtered", "BM_Events_KeyRelease_Bare",
                           "BM_LevelChange", "BM_LevelChange_BareWalk",
                           "BM_Decode_100MiB_Chunks", "BM_FromJson_100MiB",
                           "BM_Decode_10MiB_Chunks", "BM_FromJson_10MiB",
                           "BM_ReceiveThenFromJson_100MiB", "BM_ReceiveThenFromJson_10MiB",
                           "BM_Decode_SmallFrames", "BM_FromJson_SmallBodies",
                           "BM_FromJson_SmallBodies_Held", "BM_Embed_Container", "BM_Embed_Bare")
               if n in results and not results[n]["error"]]
    instructions = count_instructions(build, counted) if args.instructions else {}

    rows = []

    def figure(name, measure):
        slot = results.get(name)
        if not slot:
            return None, None, "not run"
        if slot["error"]:
            return None, None, slot["error"]
        values = slot[measure]
        if not values:
            return None, None, "no result"
        return min(values), statistics.median(values), None

    def ratio_row(number, what, sizes, subject, baseline, target, measure="cpu"):
        s_min, s_med, s_err = figure(subject, measure)
        b_min, b_med, b_err = figure(baseline, measure)
        if s_err or b_err:
            rows.append((number, what, sizes, fmt_ms(s_min), fmt_ms(b_min), "n/a (%s)" % (s_err or b_err), "", "", target[0]))
            return
        instr = ""
        if subject in instructions and baseline in instructions:
            instr = "%.2fx" % (instructions[subject] / instructions[baseline])
        ratio = s_min / b_min if b_min else float("inf")
        ratio_med = s_med / b_med if b_med else float("inf")
        met = "yes" if target[1] is None or ratio <= target[1] else "NO"
        if target[1] is None:
            met = "-"
        rows.append((number, what, sizes, fmt_ms(s_min), fmt_ms(b_min), "%.2fx" % ratio, "%.2fx" % ratio_med, instr, target[0] + (" " + met if met != "-" else "")))

    def period_row(number, what, sizes, subject, period_ms, target_fraction):
        s_min, s_med, s_err = figure(subject, "real")
        if s_err:
            rows.append((number, what, sizes, "n/a", "%d ms" % period_ms, "n/a (%s)" % s_err, "", "", "<= 1 %"))
            return
        pct, pct_med = 100.0 * s_min / period_ms, 100.0 * s_med / period_ms
        met = "yes" if s_min / period_ms <= target_fraction else "NO"
        rows.append((number, what, sizes, fmt_ms(s_min), "%d ms period" % period_ms, "%.2f %%" % pct, "%.2f %%" % pct_med, "", "<= 1 % " + met))

    ratio_row("1", "form created through the container (GetWidget, filter installed) vs bare QUiLoader::load",
              "2,000 widgets, 12 mapped classes, 100 groups", "BM_LoadForm_Container", "BM_LoadForm_Bare", ("<= 1.1x", 1.1))
    ratio_row("1m", "form with a parameter in every text opened as an instance (OpenFormInstance) vs bare QUiLoader::load of the file with the value written in",
              "2,000 widgets, 2,000 parameters", "BM_LoadMacroForm_Container", "BM_LoadMacroForm_Bare", ("<= 1.1x", 1.1))
    ratio_row("2a", "events of an unhandled (registered user) type to a filtered vs an unfiltered widget",
              "1,000,000 sendEvent", "BM_Events_Unhandled_Filtered", "BM_Events_Unhandled_Bare", ("<= 1.3x", 1.3))
    ratio_row("2b", "key releases (base filter hook does nothing) to a filtered vs an unfiltered widget",
              "1,000,000 sendEvent", "BM_Events_KeyRelease_Filtered", "BM_Events_KeyRelease_Bare", ("reported", None))
    period_row("3a", "edit-persistence save tick, values unchanged", "5,000 widgets", "BM_SaveTick_Unchanged", 1000, 0.01)
    period_row("3b", "edit-persistence save tick, one value changed", "5,000 widgets", "BM_SaveTick_OneChanged", 1000, 0.01)
    ratio_row("4", "level change (gating) vs bare recursive findChildren walk",
              "5,000 widgets, 500 gated", "BM_LevelChange", "BM_LevelChange_BareWalk", ("<= 2x", 2.0))
    ratio_row("5a", "decode one body in 4 KiB chunks vs QJsonDocument::fromJson of the body",
              "100 MiB body", "BM_Decode_100MiB_Chunks", "BM_FromJson_100MiB", ("<= 1.2x", 1.2))
    ratio_row("5b", "decode one body in 4 KiB chunks vs QJsonDocument::fromJson of the body",
              "10 MiB body", "BM_Decode_10MiB_Chunks", "BM_FromJson_10MiB", ("<= 1.2x", 1.2))
    ratio_row("5a'", "the same, against copying the chunks into one fresh buffer, then fromJson",
              "100 MiB body", "BM_Decode_100MiB_Chunks", "BM_ReceiveThenFromJson_100MiB", ("reported", None))
    ratio_row("5b'", "the same, against copying the chunks into one fresh buffer, then fromJson",
              "10 MiB body", "BM_Decode_10MiB_Chunks", "BM_ReceiveThenFromJson_10MiB", ("reported", None))
    ratio_row("5c", "decode small frames in one chunk vs QJsonDocument::fromJson of each body",
              "10,000 frames of ~60 B", "BM_Decode_SmallFrames", "BM_FromJson_SmallBodies", ("reported", None))
    ratio_row("5c'", "the same, against fromJson of each body with every document held until the last is parsed",
              "10,000 frames of ~60 B", "BM_Decode_SmallFrames", "BM_FromJson_SmallBodies_Held", ("reported", None))
    ratio_row("5d", "linearity: decode 100 MiB vs decode 10 MiB (4 KiB chunks)",
              "100 MiB vs 10 MiB", "BM_Decode_100MiB_Chunks", "BM_Decode_10MiB_Chunks", ("<= 11x", 11.0))

    if startup is not None:
        times, rss = startup
        n = "%d launches each, offscreen" % args.launches
        if times["shell"] and times["bare"]:
            s, b = min(times["shell"]), min(times["bare"])
            sm, bm = statistics.median(times["shell"]), statistics.median(times["bare"])
            met = "yes" if sm / bm <= 1.2 else "NO"
            rows.append(("6", "start-up to main window shown (\"App exec\"), demo ui, no-op module vs bare QApplication + QUiLoader building the same widgets (includes, chart, camera tiles)",
                         n, fmt_ms(s), fmt_ms(b), "%.2fx" % (s / b), "%.2fx" % (sm / bm), "", "<= 1.2x (median) " + met))
        else:
            rows.append(("6", "start-up to main window shown", n, "n/a", "n/a",
                         "n/a (shell %d, bare %d launches reached \"App exec\")" % (len(times["shell"]), len(times["bare"])), "", "", "<= 1.2x (median)"))
        if rss["shell"] and rss["bare"]:
            s, b = max(rss["shell"]), max(rss["bare"])
            rows.append(("7", "peak memory (VmHWM, %.1f s after show) of the running demo vs the bare program" % args.settle,
                         n, "%.1f MiB" % (s / 1024.0), "%.1f MiB" % (b / 1024.0), "%.2fx" % (s / b),
                         "%.2fx" % (statistics.median(rss["shell"]) / statistics.median(rss["bare"])), "", "reported"))
        else:
            rows.append(("7", "peak memory of the running demo vs the bare program", n, "n/a", "n/a", "n/a", "", "", "reported"))

    ratio_row("9", "main form embedding 288 forms through the container (GetWidget) vs bare QUiLoader loading the same panel file into the same parents",
              "288 x 10 widgets", "BM_Embed_Container", "BM_Embed_Bare", ("<= 1.1x", 1.1))

    context = []
    for row, name, form, mode, lookup in live.CASES:
        entry = live_results.get(name)
        if not entry:
            continue
        what = "live values into %s, one message per %s, look-up %s, vs bare Qt (QLocalSocket, QJsonDocument, setText/setValue)" % (
            "1,000 labels" if form == "labels" else "1,000 mixed widgets (labels, line edits, spin boxes, progress bars)",
            "value" if mode == "value" else "100 ms tick",
            "by name per value" if lookup == "name" else "once (pointers kept)")
        sizes = "300 at 10 Hz + 700 at 1 Hz, %d s, Xvfb, median of %d runs" % (args.live_seconds, max(1, args.live_runs))
        shell, bare = entry["shell"], entry["bare"]
        if isinstance(shell, str) or isinstance(bare, str):
            rows.append((row, what, sizes, "n/a", "n/a", "n/a (%s)" % (shell if isinstance(shell, str) else "bare: " + bare),
                         "", "", "<= 1.2x CPU, p99 < 50 ms"))
            continue
        ratio = shell["cpu"] / bare["cpu"] if bare["cpu"] else float("inf")
        met = "yes" if ratio <= 1.2 and shell["p99"] is not None and shell["p99"] < 50 else "NO"
        rows.append((row, what, sizes,
                     "%.1f %% CPU, p50 %.2f ms, p99 %.2f ms" % (100 * shell["cpu"], shell["p50"], shell["p99"]),
                     "%.1f %% CPU, p50 %.2f ms, p99 %.2f ms" % (100 * bare["cpu"], bare["p50"], bare["p99"]),
                     "%.2fx" % ratio, "", "", "<= 1.2x CPU, p99 < 50 ms " + met))
        context.append((row, "%.1f %% of a CPU" % (100 * shell["cpu"]), "%.1f %% of a CPU" % (100 * bare["cpu"]),
                        "42 % of a CPU (a Java peer: 1,000 text widgets, 300 channels at 10 Hz + 700 at 1 Hz, 10 ms update cap)"))
    embed = figure("BM_Embed_Container", "cpu")
    embed_bare = figure("BM_Embed_Bare", "cpu")
    if embed[0] is not None and embed_bare[0] is not None:
        context.append(("9", "%.2f ms per embedded form" % (embed[0] / 288.0), "%.2f ms per embedded form" % (embed_bare[0] / 288.0),
                        "about 46 ms per embedded screen, 288 screens (a Python peer)"))

    header = ("#", "figure", "sizes", "measured (min)", "baseline (min)", "ratio (min)", "ratio (median)", "instructions ratio", "target")
    print("Machine: " + machine() + ", " + qt_of(args.build))
    print("Repetitions: %d per in-process figure (CPU time; row 3 wall time), interleaved at random" % args.reps)
    print()
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    if context:
        print()
        print("Beside the peers' published figures (context, not a race: other machines, other widgets):")
        print()
        print("| # | shell | bare Qt, same run | published |")
        print("|---|---|---|---|")
        for row in context:
            print("| " + " | ".join(row) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
