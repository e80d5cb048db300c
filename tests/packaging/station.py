#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An operator's day on a station where the packages are installed.

    station.py <artefacts dir>

Run as an ordinary account in the group kxshell (never as root), inside the root the
packages were installed into, once root has made the account of the scenarios through
the accounts service. Checks that the operator can neither read the account store nor
add an account without an administrator's login, starts the
installed shell from the menu entry's working directory, logs in, types into a
remembered edit, quits, sees the value again after a restart, and finally crashes the
shell with SIGSEGV to find the dump. Every file it looks for is where the README says.
"""

import glob
import grp
import json
import os
import shutil
import signal
import stat
import subprocess
import sys

from kxdriver import Display, Failure, Shell, run_guarded, wait_for
from scenarios import PASSWORD, USER, check, find_value, log_in

PREFIX = "/opt/kxshell"
STATE = "/var/lib/kxshell"
ACCOUNTS = "/var/lib/kxaccounts"
CRASH = STATE + "/crash"
LOG = "/var/log/kxshell/%s.log"


def menu_entry():
    """Exec and Path of the installed menu entry."""
    fields = {}
    with open("/usr/share/applications/kxshell-demo.desktop", encoding="utf-8") as handle:
        for line in handle:
            key, _, value = line.strip().partition("=")
            fields[key] = value
    return fields["Exec"], fields["Path"]


class InstalledShell(Shell):
    """The shell as the menu starts it: the installed files, never a copy of them."""

    def __init__(self, display, artefacts):
        self.display = display
        self.app = "kxshell"
        self.artefacts = artefacts
        self.program, self.workdir = menu_entry()
        self.map_path = os.path.join(os.environ["HOME"], "widgetmap.json")
        self.process = None
        self.shots = 0
        self.runs = 0
        self.extra_env = {}

    def start(self):
        if os.path.exists(self.map_path):
            os.remove(self.map_path)
        env = dict(self.display.env, KX_DEMO_WIDGET_MAP=self.map_path, **self.extra_env)
        self.runs += 1
        self.stderr = open(os.path.join(os.environ["HOME"], "stderr-run%d.txt" % self.runs), "w")
        self.process = subprocess.Popen([self.program], cwd=self.workdir, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.wait_window("kx_main_window")
        self.widget("kx_main_window")

    def quit_by_controller(self):
        result = subprocess.run([PREFIX + "/kxctl", "quit", self.app], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=60)
        if result.returncode != 0:
            raise Failure("kxctl quit failed (%d): %s" % (result.returncode, result.stdout))
        return self.wait_exit()

    def screenshot(self, step):
        # A minimal station has no screenshot tool; the screens are a help, not a check.
        if shutil.which("import"):
            super().screenshot(step)

    def log(self):
        try:
            with open(LOG % os.environ["USER"], encoding="utf-8", errors="replace") as handle:
                return handle.read()
        except FileNotFoundError:
            return ""


def shared_with_group(path):
    """The file belongs to the group kxshell and only its owner and the group may use it."""
    info = os.stat(path)
    group = grp.getgrgid(info.st_gid).gr_name
    mode = stat.S_IMODE(info.st_mode)
    check(group == "kxshell", "%s belongs to the group %s, not kxshell" % (path, group))
    check(mode & 0o060 == 0o060, "%s: mode %o gives the operators' group no read and write" % (path, mode))
    check(mode & 0o007 == 0, "%s: mode %o lets other accounts in" % (path, mode))


def day(display, shell):
    check(os.getuid() != 0, "the station test must run as an ordinary account")
    program, workdir = menu_entry()
    check(os.access(workdir, os.W_OK), "the menu entry's working directory %s is not writable" % workdir)
    check(not os.access(PREFIX, os.W_OK), "the program directory is writable by an operator")

    check(not os.access(ACCOUNTS, os.X_OK), "an operator can enter the accounts service's directory")
    result = subprocess.run([PREFIX + "/kxusers", "add", "intruder", "--level", "9"], input="intruder-pw\n",
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=30)
    check(result.returncode != 0, "an operator added an account without logging in: %s" % result.stdout)

    value = "BATCH-%d" % (os.getpid() % 100000)
    shell.start()
    log_in(shell)
    shell.type_into("edit_batch_number", value)

    def saved():
        with open(STATE + "/uiedit.json", encoding="utf-8") as handle:
            return find_value(json.load(handle), value)

    wait_for("%r to be saved in %s/uiedit.json" % (value, STATE), saved)
    shared_with_group(STATE + "/uiedit.json")
    code = shell.quit_by_controller()
    check(code == 0, "kxctl quit: exit code %d, expected 0" % code)

    shell.extra_env = {"KX_CRASH_HELPER": ""}
    shell.start()
    wait_for("the remembered value %r after a restart" % value,
             lambda: shell.text("edit_batch_number") == value)
    shell.screenshot("value-remembered")
    check("App exec" in shell.log(), "no start-up lines in " + LOG % os.environ["USER"])
    check("Demo translation installed" not in shell.log(), "an English session got the Chinese texts")

    # A crash: the dump lands in the working directory the menu entry gives (this run
    # shows no box: nobody would close it).
    before = set(glob.glob(CRASH + "/*.dmp"))
    shell.process.send_signal(signal.SIGSEGV)
    shell.wait_exit()
    dumps = set(glob.glob(CRASH + "/*.dmp")) - before
    check(len(dumps) == 1, "expected one new dump in %s, found %s" % (CRASH, sorted(dumps)))
    check(os.path.getsize(dumps.pop()) > 0, "the crash dump is empty")


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    display = Display()
    shell = InstalledShell(display, argv[1])
    return run_guarded("station", lambda: day(display, shell), display, shell)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
