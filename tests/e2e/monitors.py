#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The demo product on a real X server with two monitors side by side.

    monitors.py <scenario> <stage dir> <work dir> <artefacts dir>

Xvfb alone does not give Qt 5.15 two side-by-side screens, so a nested X server
(Xephyr) runs inside Xvfb with one -screen per monitor, Xinerama on and RandR off: Qt
then sees two monitors of 1280x1024, the second one to the right of the first. The
window manager (openbox) runs on the nested server.

Scenarios:
  restart    a dock floated to the second monitor, a splitter moved and the main
             window maximised come back after the shell is restarted
  placement  the description places the main window by index, by name, and on a
             monitor that is not there; a saved place beyond the monitors comes back
             fully visible
"""

import json
import os
import subprocess
import sys

from kxdriver import Display, Failure, Shell, run_guarded, wait_for

USER = "engineer"
PASSWORD = "layout-9-secret"
MONITOR = (1280, 1024)


def check(condition, message):
    if not condition:
        raise Failure(message)


def start_server(command, env):
    """Starts an X server that reports its display number on a pipe; returns both."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(command + ["-displayfd", str(write_end), "-nolisten", "tcp", "-noreset"],
                              pass_fds=[write_end], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        server.kill()
        raise Failure("%s did not report a display number" % command[0])
    return server, ":" + number.decode().strip()


class TwoMonitors(Display):
    """Xephyr with two monitors inside Xvfb, and openbox on Xephyr."""

    def __init__(self):
        self.host, host_name = start_server(
            ["Xvfb", "-screen", "0", "%dx%dx24" % (2 * MONITOR[0] + 40, MONITOR[1] + 40)], dict(os.environ))
        nested = ["Xephyr", "+xinerama", "-extension", "RANDR"]
        for _ in range(2):
            nested += ["-screen", "%dx%d" % MONITOR]
        self.xvfb, self.name = start_server(nested, dict(os.environ, DISPLAY=host_name))
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("openbox to manage the display",
                 lambda: self.xdotool("get_num_desktops", check=False).strip() not in ("", "0"))

    def close(self):
        Display.close(self)
        if self.host.poll() is None:
            self.host.terminate()
            self.host.wait()


def log_in(shell):
    shell.click("kx_global_button_login")
    shell.wait_window("users_manager")
    wait_for("the account in the login dialog's user list",
             lambda: USER in (shell.text("kx_combobox_user") or ""))
    shell.type_into("kx_edit_password", PASSWORD)
    shell.click("kx_button_login")
    shell.wait_log('login result=ok id="%s"' % USER)
    shell.click("button_login_close")
    shell.wait_no_window("users_manager")


def layout_file(shell):
    with open(os.path.join(shell.workdir, "ui", "layout.json"), encoding="utf-8") as handle:
        return json.load(handle)


def write_description(shell, members):
    path = os.path.join(shell.workdir, "ui", "app.json")
    with open(path, encoding="utf-8") as handle:
        description = json.load(handle)
    description.update(members)
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(description, handle, indent=4)


def monitor_of(window):
    """0 or 1: the monitor holding the centre of a window entry of the widget map."""
    return 0 if window["x"] + window["w"] // 2 < MONITOR[0] else 1


def title_bar(shell, name):
    """A point on the window manager's title bar of a window."""
    window = shell.wait_window(name)
    x, y, w, _ = window["frame"]
    return x + w // 2, y + max(2, (window["y"] - y) // 2)


def scenario_restart(display, shell):
    shell.add_account(USER, PASSWORD, level=9)
    shell.start()
    # The demo locks its arrangement below level 5: log in first.
    log_in(shell)

    # Float the tools dock by a double click on its title and put it on monitor 2.
    dock = shell.widget("dock_tools")
    display.xdotool("mousemove", "--sync", dock["x"] + dock["w"] // 2, dock["y"] + 6,
                    "click", "--repeat", 2, "--delay", 80, 1)
    floating = shell.wait_window("dock_tools")
    display.xdotool("windowmove", "--sync", floating["id"], MONITOR[0] + 300, 200)
    wait_for("the floating dock on the second monitor",
             lambda: monitor_of(shell.window("dock_tools") or {"x": 0, "w": 0}) == 1)

    # Drag the splitter's handle 120 pixels to the left.
    left = shell.widget("widget_left")
    side = shell.widget("widget_side")
    handle_x = (left["x"] + left["w"] + side["x"]) // 2
    handle_y = left["y"] + left["h"] // 2
    display.xdotool("mousemove", "--sync", handle_x, handle_y, "mousedown", 1)
    display.xdotool("mousemove", "--sync", handle_x - 60, handle_y)
    display.xdotool("mousemove", "--sync", handle_x - 120, handle_y, "mouseup", 1)
    wait_for("the left part to shrink", lambda: shell.widget("widget_left")["w"] < left["w"] - 60)

    # Maximise the main window from its title bar.
    x, y = title_bar(shell, "kx_main_window")
    display.xdotool("mousemove", "--sync", x, y, "click", "--repeat", 2, "--delay", 80, 1)
    wait_for("the main window to fill its monitor",
             lambda: shell.window("kx_main_window")["w"] >= MONITOR[0] - 10)
    left_width = shell.widget("widget_left")["w"]
    side_width = shell.widget("widget_side")["w"]
    shell.screenshot("arranged")

    code = shell.quit_by_controller()
    check(code == 0, "kxctl quit: exit code %d" % code)
    saved = layout_file(shell)["last"]["main"]
    check(saved["state"] == "maximized", "saved window state %r, expected maximized" % saved["state"])

    shell.start()
    dock = wait_for("the dock floating on the second monitor again",
                    lambda: (shell.window("dock_tools") or None) and monitor_of(shell.window("dock_tools")) == 1
                    and shell.window("dock_tools"))
    main = shell.wait_window("kx_main_window")
    check(main["w"] >= MONITOR[0] - 10 and monitor_of(main) == 0,
          "the main window is not maximised on monitor 1 after the restart: %r" % main)
    width = shell.widget("widget_left")["w"]
    check(abs(width - left_width) <= 3 and abs(shell.widget("widget_side")["w"] - side_width) <= 3,
          "the splitter did not come back: left part %d wide, %d before the restart" % (width, left_width))
    shell.screenshot("restored")
    display.screenshot(os.path.join(shell.artefacts, "demo-two-monitors.png"))
    shell.quit_by_controller()


def scenario_placement(display, shell):
    shell.add_account(USER, PASSWORD, level=9)
    names = []

    def run_placed(placement, expected_monitor, warning=None):
        # Unlocked for nobody, so that every run saves what it shows.
        write_description(shell, {"screens": {"main": placement}, "layout": {"lock_level": 0}})
        layout = os.path.join(shell.workdir, "ui", "layout.json")
        if os.path.exists(layout):
            os.remove(layout)
        shell.start()
        main = shell.wait_window("kx_main_window")
        check(monitor_of(main) == expected_monitor,
              "placement %r: main window on monitor %d, expected %d" % (placement, monitor_of(main) + 1,
                                                                       expected_monitor + 1))
        if warning:
            shell.wait_log(warning)
        shell.quit_by_controller()

    run_placed({"screen": 1}, 1)
    # The name Qt gives the second monitor, read from the layout the last run saved.
    with open(os.path.join(shell.workdir, "ui", "layout.json"), encoding="utf-8") as handle:
        names.append(json.load(handle)["last"]["main"]["screen"])
    run_placed({"screen": names[0]}, 1)
    run_placed({"screen": "HDMI-9"}, 0, 'Form "main" is placed on monitor "HDMI-9"')

    # A saved place beyond both monitors (a third monitor that has gone).
    state = layout_file(shell)
    state["last"]["main"].update({"geometry": [2 * MONITOR[0] + 500, 300, 1240, 760], "screen": "gone",
                                  "state": "normal"})
    with open(os.path.join(shell.workdir, "ui", "layout.json"), "w", encoding="utf-8") as handle:
        json.dump(state, handle)
    shell.start()
    main = shell.widget("kx_main_window")
    x, y, w, h = shell.wait_window("kx_main_window")["frame"]
    check(x >= 0 and y >= 0 and x + w <= 2 * MONITOR[0] and y + h <= MONITOR[1],
          "the window is not fully visible: frame %r" % ([x, y, w, h],))
    check(main["w"] == 1240, "the window lost its saved size: %r" % main)
    shell.screenshot("fitted")
    shell.quit_by_controller()


SCENARIOS = {"restart": scenario_restart, "placement": scenario_placement}


def main(argv):
    if len(argv) != 5 or argv[1] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    name, stage, work, artefacts = argv[1:]
    display = TwoMonitors()
    shell = Shell(display, stage, os.path.join(work, "monitors_" + name), "kxe2e_monitors_" + name, artefacts)
    return run_guarded("monitors " + name, lambda: SCENARIOS[name](display, shell), display, shell,
                       "scratch directory (log, stderr, ui/): %s" % shell.workdir)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
