# SPDX-License-Identifier: MIT
"""Row 8, live values: a controller process feeds a form of 1,000 widgets over the real
link, under Xvfb, and the receiver's CPU time and send-to-set latency are taken.

The controller is this module: it listens where the receiver's link connects (the
socket named after the application in the receiver's private temporary directory),
sends 300 values at 10 Hz and 700 at 1 Hz in ticks of 100 ms (the 700 spread evenly,
70 a tick), either one message per value or one message per tick, each message stamped
with CLOCK_MONOTONIC at its send. The receiver (the shell with the benchmark's main
module, or the bare Qt program) answers a final "done" with its latency percentiles.
The CPU time is utime + stime of the receiver's process from /proc/<pid>/stat, from
the first send to the answer, per second of that wall time.
"""
import json
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

FAST, SLOW = 300, 700
TICK_S = 0.1
CMD_RESPONSE, CMD_ANSWER = 2, 7
CLK_TCK = os.sysconf("SC_CLK_TCK")

# (row, case name, form, message mode, look-up). The baseline of each case is the bare
# program on the same form and mode.
CASES = (
    ("8a", "Live_Labels_PerValue_ByName", "labels", "value", "name"),
    ("8b", "Live_Labels_PerTick_ByName", "labels", "tick", "name"),
    ("8c", "Live_Labels_PerValue_Pointers", "labels", "value", "pointer"),
    ("8d", "Live_Mixed_PerValue_ByName", "mixed", "value", "name"),
    ("8e", "Live_Mixed_PerTick_ByName", "mixed", "tick", "name"),
)

MIXED = ("QLabel", "QLineEdit", "QSpinBox", "QProgressBar")


def log(message):
    print(message, file=sys.stderr, flush=True)


def generate_ui(form_name, classes, count=1000, columns=25):
    """A form of count widgets named v0.. in one grid; classes cycle."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<ui version="4.0">',
             " <class>%s</class>" % form_name,
             ' <widget class="QWidget" name="%s">' % form_name,
             '  <layout class="QGridLayout" name="grid">',
             '   <property name="spacing"><number>1</number></property>']
    for i in range(count):
        cls = classes[i % len(classes)]
        lines.append('   <item row="%d" column="%d">' % (i // columns, i % columns))
        lines.append('    <widget class="%s" name="v%d">' % (cls, i))
        if cls in ("QSpinBox", "QProgressBar"):
            lines.append('     <property name="maximum"><number>1000</number></property>')
        if cls == "QLabel":
            lines.append('     <property name="text"><string>0</string></property>')
        lines.append("    </widget>")
        lines.append("   </item>")
    lines += ["  </layout>", " </widget>", " <resources/>", " <connections/>", "</ui>", ""]
    return "\n".join(lines)


def start_xvfb():
    """Xvfb on a display it picks itself (-displayfd); returns (process, ":N") or None."""
    if not shutil.which("Xvfb"):
        log("Xvfb is missing: no live-values run")
        return None
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1200x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], 1)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip():
        proc.kill()
        log("Xvfb did not start")
        return None
    return proc, ":" + number.decode().strip()


def frame(obj):
    body = json.dumps(obj, separators=(",", ":")).encode()
    return b"MX" + struct.pack(">hi", 9999, len(body)) + body


class Link:
    """The controller's end of one connection: reads frames in a thread, keeps answers."""

    def __init__(self, conn):
        self.conn = conn
        self.answers = []
        self.event = threading.Event()
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        buffered = b""
        while True:
            try:
                chunk = self.conn.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            buffered += chunk
            while len(buffered) >= 8:
                length = struct.unpack(">i", buffered[4:8])[0]
                if len(buffered) < 8 + length:
                    break
                body, buffered = buffered[8:8 + length], buffered[8 + length:]
                try:
                    message = json.loads(body)
                except ValueError:
                    continue
                if message.get("cmd") == CMD_ANSWER:
                    self.answers.append(message.get("bench", {}))
                    self.event.set()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / float(CLK_TCK)


def peer_pid(conn):
    creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    return struct.unpack("3i", creds)[0]


def feed(conn, mode, form, seconds):
    """Sends the load for seconds; returns the number of values sent."""
    sent = 0
    start = time.monotonic()
    ticks = int(round(seconds / TICK_S))
    per_tick_slow = SLOW // 10
    for tick in range(ticks):
        due = start + tick * TICK_S
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        names = list(range(FAST))
        first_slow = FAST + (tick % 10) * per_tick_slow
        names += range(first_slow, first_slow + per_tick_slow)
        limit = 101 if form == "mixed" else 1000
        values = [("v%d" % n, (tick * 7 + n) % limit) for n in names]
        if mode == "value":
            data = b"".join(frame({"cmd": CMD_RESPONSE, "t": time.monotonic_ns(), "v": {name: value}})
                            for name, value in values)
            # One message per value: each its own write, as a controller publishing
            # value by value does.
            view = memoryview(data)
            offset = 0
            while offset < len(view):
                length = struct.unpack(">i", view[offset + 4:offset + 8])[0]
                conn.sendall(view[offset:offset + 8 + length])
                offset += 8 + length
        else:
            conn.sendall(frame({"cmd": CMD_RESPONSE, "t": time.monotonic_ns(), "v": dict(values)}))
        sent += len(values)
    return sent


def wait_for_line(proc, needle, timeout):
    deadline = time.monotonic() + timeout
    fd = proc.stdout.fileno()
    buffered = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(fd, 65536)
        if not chunk:
            return False
        buffered = (buffered + chunk)[-4096:]
        if needle in buffered:
            return True
    return False


def drain(proc):
    try:
        while os.read(proc.stdout.fileno(), 65536):
            pass
    except OSError:
        pass


def run_one(argv, cwd, app_name, env_extra, display, mode, form, seconds):
    """One receiver fed once; a dict of figures or an error text."""
    tmp = tempfile.mkdtemp(prefix="kxlive-")
    path = os.path.join(tmp, app_name)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chmod(path, 0o600)
    server.listen(1)
    server.settimeout(30)
    env = dict(os.environ, TMPDIR=tmp, DISPLAY=display, QT_QPA_PLATFORM="xcb", **env_extra)
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)
    conn = None
    try:
        if not wait_for_line(proc, b"App exec", 30):
            return "no \"App exec\""
        conn, _ = server.accept()
        if peer_pid(conn) != proc.pid:
            return "a process other than the receiver connected"
        reader = threading.Thread(target=drain, args=(proc,), daemon=True)
        reader.start()
        link = Link(conn)
        time.sleep(1.0)  # the window is shown and painted once
        cpu0, wall0 = cpu_seconds(proc.pid), time.monotonic()
        values = feed(conn, mode, form, seconds)
        conn.sendall(frame({"cmd": CMD_RESPONSE, "t": time.monotonic_ns(), "done": True}))
        if not link.event.wait(60):
            return "no answer to \"done\""
        cpu1, wall1 = cpu_seconds(proc.pid), time.monotonic()
        answer = link.answers[0]
        if int(answer.get("values", 0)) != values:
            return "%d values sent, %d set" % (values, int(answer.get("values", 0)))
        return {"cpu": (cpu1 - cpu0) / (wall1 - wall0), "p50": answer.get("p50_ms"),
                "p99": answer.get("p99_ms"), "values": values, "wall": wall1 - wall0}
    except (OSError, socket.timeout) as error:
        return str(error)
    finally:
        if conn is not None:
            conn.close()
        server.close()
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


def stage(build, log_properties):
    """The shell with the live module beside it and the two forms as its main form."""
    base = os.path.join(build, "bench", "live-stage")
    shutil.rmtree(base, ignore_errors=True)
    forms = {"labels": ["QLabel"], "mixed": list(MIXED)}
    dirs = {}
    for form, classes in forms.items():
        shell_dir = os.path.join(base, form)
        os.makedirs(os.path.join(shell_dir, "ui"))
        with open(os.path.join(shell_dir, "ui", "main.ui"), "w") as f:
            f.write(generate_ui("live_" + form, classes))
        with open(os.path.join(shell_dir, "ui", "app.json"), "w") as f:
            json.dump({"widgets": {"main": "main.ui"}}, f)
        shutil.copy2(os.path.join(build, "stage", "kxshell"), shell_dir)
        shutil.copy2(os.path.join(build, "bench", "livemodule", "libkxMain.so"), shell_dir)
        for name in ("kxshell_log4cplus.properties", "log4cplus.properties"):
            with open(os.path.join(shell_dir, name), "w") as f:
                f.write(log_properties)
        dirs[form] = shell_dir
    return dirs


def median_figures(runs):
    """The figures of several runs of one receiver: the median of each (CPU, p50, p99),
    or the first run's error when one failed."""
    for figures in runs:
        if isinstance(figures, str):
            return figures
    merged = {}
    for field in runs[0]:
        values = [figures[field] for figures in runs if figures[field] is not None]
        merged[field] = statistics.median(values) if values else None
    return merged


def run(build, log_properties, pattern, seconds, runs=1):
    """Runs the cases whose name matches pattern (a compiled regex or None), each receiver
    `runs` times, the bare program and the shell taking turns; returns
    {case: {"shell": figures or error, "bare": figures or error}}, each figure the median
    of the runs."""
    build = os.path.abspath(build)
    cases = [c for c in CASES if pattern is None or pattern.search(c[1])]
    if not cases:
        return {}
    try:
        dirs = stage(build, log_properties)
    except OSError as error:
        log("cannot stage the live-values run: %s" % error)
        return {}
    xvfb = start_xvfb()
    if xvfb is None:
        return {}
    proc, display = xvfb
    bare_exe = os.path.join(build, "bench", "kxbench_live_bare")
    results = {}
    try:
        # Cases that share a baseline (the same form and mode) take their turns together:
        # the bare program, then each of their shells, and again, so that a baseline is
        # never measured minutes away from the shells it is set against.
        groups = {}
        for case in cases:
            groups.setdefault((case[2], case[3]), []).append(case)
        for (form, mode), group in groups.items():
            shell_dir = dirs[form]
            bare_runs = []
            shell_runs = {case[1]: [] for case in group}
            for turn in range(runs):
                log("live values: bare program, %s form, one message per %s, %d s (run %d of %d)"
                    % (form, mode, seconds, turn + 1, runs))
                bare_runs.append(run_one([bare_exe, os.path.join(shell_dir, "ui", "main.ui"), "kxbench_live"],
                                         shell_dir, "kxbench_live", {}, display, mode, form, seconds))
                for row, name, _, _, lookup in group:
                    log("live values: shell, %s form, one message per %s, look-up %s, %d s (run %d of %d)"
                        % (form, mode, lookup, seconds, turn + 1, runs))
                    shell_runs[name].append(run_one([os.path.join(shell_dir, "kxshell")], shell_dir, "kxshell",
                                                    {"KXBENCH_LIVE_LOOKUP": lookup}, display, mode, form, seconds))
            for row, name, _, _, lookup in group:
                results[name] = {"row": row, "form": form, "mode": mode, "lookup": lookup,
                                 "shell": median_figures(shell_runs[name]), "bare": median_figures(bare_runs)}
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return results
