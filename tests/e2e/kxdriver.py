# SPDX-License-Identifier: MIT
"""Drives the real kxshell in a real X server with real input events.

Each scenario gets a display of its own (Xvfb picks a free one), a window manager
(openbox), and a scratch copy of the staged demo product. The demo module writes a
map of where its named widgets are (KX_DEMO_WIDGET_MAP), so clicks go to the centre
of a widget found by its object name, wherever the layouts put it.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

# Taller than the usual 1280x1024: the demo's main window needs more than 1024 pixels
# of height, and a full-screen window is only as small as its minimum size allows.
SCREEN = (1920, 1440)
STAGE_FILES = ["kxshell", "libkxMain.so", "log4cplus.properties", "kxusers", "kxctl"]


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=30.0, interval=0.1):
    """Polls probe until it returns something true; fails naming what was awaited."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
        except (OSError, ValueError, KeyError) as error:
            last = error
            value = None
        else:
            value = last
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out after %.0f s waiting for %s (last seen: %r)" % (timeout, what, last))


class Display:
    """An Xvfb server on a free display with openbox managing its windows."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.xvfb.kill()
            raise Failure("Xvfb did not report a display number")
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The window manager is up once it announces its desktops on the root window.
        wait_for("openbox to manage the display",
                 lambda: self.xdotool("get_num_desktops", check=False).strip() not in ("", "0"))

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=20)
        if check and result.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr.strip()))
        return result.stdout

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-display", self.name, "-window", "root", path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def close(self):
        for process in (self.wm, self.xvfb):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class Shell:
    """One scratch copy of the demo product and the shell process running from it."""

    def __init__(self, display, stage, workdir, app, artefacts):
        self.display = display
        self.workdir = workdir
        self.app = app
        self.artefacts = artefacts
        self.map_path = os.path.join(workdir, "widgetmap.json")
        self.process = None
        self.shots = 0
        self.runs = 0
        # Screenshots of an earlier run of this scenario would mix with this run's.
        if os.path.isdir(artefacts):
            for name in os.listdir(artefacts):
                if name.startswith(app + "-") and name.endswith(".png"):
                    os.remove(os.path.join(artefacts, name))
        if os.path.exists(workdir):
            shutil.rmtree(workdir)
        os.makedirs(workdir)
        for name in STAGE_FILES:
            shutil.copy2(os.path.join(stage, name), workdir)
        shutil.copytree(os.path.join(stage, "ui"), os.path.join(workdir, "ui"))
        if os.path.isdir(os.path.join(stage, "i18n")):
            shutil.copytree(os.path.join(stage, "i18n"), os.path.join(workdir, "i18n"))
        # Every scenario runs under a name of its own: the shell lets one copy of an
        # application run at a time, and the controller finds it by that name.
        os.rename(os.path.join(workdir, "kxshell"), os.path.join(workdir, app))

    # --- product ------------------------------------------------------------------

    def add_account(self, user, password, level=9):
        result = subprocess.run([os.path.join(self.workdir, "kxusers"), "add", user, "--level", str(level),
                                 "--db", self.workdir + "/"], input=password + "\n",
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=30)
        if result.returncode != 0:
            raise Failure("kxusers add %s failed (%d): %s" % (user, result.returncode, result.stdout))

    def start(self):
        if os.path.exists(self.map_path):
            os.remove(self.map_path)
        env = dict(self.display.env, KX_DEMO_WIDGET_MAP=self.map_path)
        self.runs += 1
        self.stderr = open(os.path.join(self.workdir, "stderr-run%d.txt" % self.runs), "w")
        self.process = subprocess.Popen([os.path.join(self.workdir, self.app)], cwd=self.workdir, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.wait_window("kx_main_window")
        # Let the main window settle where the window manager put it.
        self.widget("kx_main_window")

    def quit_by_controller(self):
        result = subprocess.run([os.path.join(self.workdir, "kxctl"), "quit", self.app],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        if result.returncode != 0:
            raise Failure("kxctl quit %s failed (%d): %s" % (self.app, result.returncode, result.stdout))
        return self.wait_exit()

    def wait_exit(self, timeout=30):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the shell did not end within %d s" % timeout)
        self.stderr.close()
        return code

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()

    def log(self):
        path = os.path.join(self.workdir, "log", "kxshell.log")
        try:
            with open(path, encoding="utf-8", errors="replace") as handle:
                return handle.read()
        except FileNotFoundError:
            return ""

    def wait_log(self, text, timeout=30):
        wait_for("%r in log/kxshell.log" % text, lambda: text in self.log(), timeout)

    def screenshot(self, step):
        self.shots += 1
        self.display.screenshot(os.path.join(self.artefacts, "%s-%02d-%s.png" % (self.app, self.shots, step)))

    # --- the widget map -------------------------------------------------------------

    def read_map(self):
        if self.process.poll() is not None:
            raise Failure("the shell ended (exit code %d) while a widget was awaited"
                          % self.process.returncode)
        with open(self.map_path, encoding="utf-8") as handle:
            return json.load(handle)

    def window(self, name):
        for window in self.read_map().get("windows", []):
            if window.get("name") == name:
                return window
        return None

    def wait_window(self, name, timeout=30):
        return wait_for("window %s to be shown" % name, lambda: self.window(name), timeout)

    def wait_no_window(self, name, timeout=30):
        wait_for("window %s to be hidden" % name, lambda: self.window(name) is None, timeout)

    def entry(self, name, snapshot=None):
        entry = (snapshot or self.read_map())["widgets"].get(name)
        return entry if entry and entry.get("visible") else None

    def widget(self, name, timeout=30):
        """A visible widget whose place on the screen stayed the same over two map writes."""
        previous = [None, None]

        def settled():
            snapshot = self.read_map()
            entry = self.entry(name, snapshot)
            place = entry and (entry["x"], entry["y"], entry["w"], entry["h"])
            if snapshot["serial"] == previous[1]:
                return None
            stable = place is not None and place == previous[0]
            previous[0] = place
            previous[1] = snapshot["serial"]
            return entry if stable else None

        return wait_for("widget %s to be visible and in place" % name, settled, timeout, interval=0.35)

    def text(self, name):
        entry = self.entry(name)
        return entry.get("text") if entry else None

    # --- input ------------------------------------------------------------------------

    def centre(self, name):
        entry = self.widget(name)
        return entry["x"] + entry["w"] // 2, entry["y"] + entry["h"] // 2

    def click(self, name):
        x, y = self.centre(name)
        self.display.xdotool("mousemove", "--sync", x, y, "click", 1)

    def double_click(self, name):
        x, y = self.centre(name)
        self.display.xdotool("mousemove", "--sync", x, y, "click", "--repeat", 2, "--delay", 80, 1)

    def type_into(self, name, text):
        """Clicks into an edit, selects what it holds, and types text over it."""
        self.click(name)
        window = self.entry(name)["window"]
        wait_for("window %s to get the keyboard focus" % window,
                 lambda: (self.window(window) or {}).get("active"))
        self.display.xdotool("key", "ctrl+a")
        self.display.xdotool("type", "--delay", 30, text)

    def activate(self, window):
        """Asks the window manager to focus a window, as a click on its frame would."""
        native = self.wait_window(window)["id"]
        self.display.xdotool("windowactivate", "--sync", native)
        wait_for("window %s to get the keyboard focus" % window,
                 lambda: (self.window(window) or {}).get("active"))

    def key(self, *keys):
        self.display.xdotool("key", *keys)


def run_guarded(name, body, display, shell, hint=""):
    """Runs body(); a failure leaves a screenshot and its reason (and the hint) on
    standard error. The shell and the display end either way. Returns the exit code."""
    try:
        body()
    except Failure as failure:
        shell.screenshot("FAILED")
        print("FAIL %s: %s" % (name, failure), file=sys.stderr)
        if hint:
            print(hint, file=sys.stderr)
        return 1
    except Exception:
        shell.screenshot("FAILED")
        traceback.print_exc()
        return 1
    finally:
        shell.kill()
        display.close()
    print("PASS %s" % name)
    return 0
