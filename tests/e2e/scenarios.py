#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end scenarios of the demo product in a real window.

    scenarios.py <scenario> <stage dir> <work dir> <artefacts dir>

Each scenario starts its own display, makes an account, runs the shell from a scratch
copy of the stage directory and drives it with xdotool. On failure the last screen
is kept beside the step screenshots in the artefacts directory.
"""

import json
import os
import sys

from kxdriver import SCREEN, Display, Failure, Shell, run_guarded, wait_for

USER = "operator"
PASSWORD = "line-4-secret"


def check(condition, message):
    if not condition:
        raise Failure(message)


def log_in(shell):
    """Logs in through the login dialog opened by the login button. Where the list shows
    another account first (a station with several), the account is chosen as an operator
    does from the keyboard: back to the list, which comes before the password, and its id
    typed."""
    shell.click("kx_global_button_login")
    shell.wait_window("users_manager")
    wait_for("an account in the login dialog's user list", lambda: shell.text("kx_combobox_user"))
    shell.type_into("kx_edit_password", PASSWORD)
    if shell.text("kx_combobox_user") != USER:
        shell.key("shift+Tab")
        shell.display.xdotool("type", "--delay", 30, USER)
        wait_for("%r chosen in the login dialog's user list (shown: %r)" % (USER, shell.text("kx_combobox_user")),
                 lambda: shell.text("kx_combobox_user") == USER)
    shell.screenshot("login-dialog")
    shell.click("kx_button_login")
    shell.wait_log('login result=ok id="%s" level=9' % USER)
    shell.click("button_login_close")
    shell.wait_no_window("users_manager")


def scenario_login(display, shell):
    """A wrong password is refused, the right one logs in, the controller quits the shell."""
    shell.add_account(USER, PASSWORD)
    shell.start()
    shell.screenshot("started")
    caption = shell.text("kx_global_button_login")

    shell.click("kx_global_button_login")
    shell.wait_window("users_manager")
    shell.type_into("kx_edit_password", "not-the-password")
    shell.click("kx_button_login")
    shell.wait_log('login result=failed id="%s"' % USER)
    check('login result=ok' not in shell.log(), "a wrong password logged the user in")
    check(shell.widget("kx_login_warning"), "no warning shown for a wrong password")
    shell.screenshot("login-refused")

    shell.type_into("kx_edit_password", PASSWORD)
    shell.click("kx_button_login")
    shell.wait_log('login result=ok id="%s" level=9' % USER)
    shell.click("button_login_close")
    shell.wait_no_window("users_manager")
    wait_for("the operator field to show the logged-in user",
             lambda: (shell.text("kx_module_edit_operator") or "").startswith(USER))
    wait_for("the login button to change its caption %r once logged in" % caption,
             lambda: shell.text("kx_global_button_login") not in (None, caption))
    wait_for("the Operator panel to name the logged-in user",
             lambda: shell.text("kx_label_user") == USER)
    check(PASSWORD not in shell.log(), "the password appears in the log")
    shell.screenshot("logged-in")

    code = shell.quit_by_controller()
    check(code == 0, "kxctl quit: the shell ended with exit code %d, expected 0" % code)


def scenario_forms(display, shell):
    """A form opens by a click, another by a double click; F11 toggles full screen."""
    shell.add_account(USER, PASSWORD)
    shell.start()
    log_in(shell)

    shell.click("button_settings")
    shell.wait_window("form_settings")
    shell.screenshot("settings-by-click")

    shell.double_click("frame_line_status")
    shell.wait_window("form_details")
    shell.screenshot("details-by-double-click")

    # The shortcut belongs to the main window: give it the focus first.
    shell.activate("kx_main_window")
    shell.key("F11")

    def full_screen():
        window = shell.window("kx_main_window") or {}
        return window.get("full_screen") and (window.get("w"), window.get("h")) == SCREEN

    wait_for("the main window to fill the %dx%d screen after F11" % SCREEN, full_screen)
    main = shell.window("kx_main_window")
    check((main["x"], main["y"]) == (0, 0), "full screen window at %d,%d, not 0,0" % (main["x"], main["y"]))
    shell.screenshot("full-screen")

    shell.key("F11")
    wait_for("the main window to leave full screen after the second F11",
             lambda: not (shell.window("kx_main_window") or {}).get("full_screen", True))
    shell.widget("kx_main_window")
    main = shell.window("kx_main_window")
    check((main["w"], main["h"]) != SCREEN, "the main window still covers the screen: %r" % main)
    shell.screenshot("windowed")

    code = shell.quit_by_controller()
    check(code == 0, "kxctl quit: the shell ended with exit code %d, expected 0" % code)


def find_value(tree, value):
    """Whether a JSON tree holds value as a string leaf."""
    if isinstance(tree, dict):
        return any(find_value(child, value) for child in tree.values())
    return tree == value


def scenario_remembered(display, shell):
    """A typed value is saved, closing asks for the password, the next run shows the value."""
    value = "BATCH-%d" % (os.getpid() % 100000)
    shell.add_account(USER, PASSWORD)
    shell.start()
    log_in(shell)

    shell.type_into("edit_batch_number", value)
    wait_for("the edit to show the typed text", lambda: shell.text("edit_batch_number") == value)

    def saved():
        with open(os.path.join(shell.workdir, "ui", "uiedit.json"), encoding="utf-8") as handle:
            return find_value(json.load(handle), value)

    wait_for("%r to be saved in ui/uiedit.json" % value, saved)
    shell.screenshot("value-typed")

    # Closing through the window manager, as an operator would.
    shell.activate("kx_main_window")
    shell.key("alt+F4")
    shell.wait_window("logout")
    shell.type_into("kx_edit_password", "not-the-password")
    shell.click("kx_button_logout")
    shell.wait_log('close_confirmation result=failed id="%s"' % USER)
    shell.widget("kx_login_warning")
    check(shell.process.poll() is None, "a wrong password in the logout dialog ended the shell")
    check(shell.window("kx_main_window"), "a wrong password in the logout dialog closed the main window")
    shell.type_into("kx_edit_password", PASSWORD)
    shell.screenshot("logout-dialog")
    shell.click("kx_button_logout")
    code = shell.wait_exit()
    check(code == 0, "closing with the right password: exit code %d, expected 0" % code)
    check('close_confirmation result=ok id="%s"' % USER in shell.log(), "no audit line for the confirmed close")

    shell.start()
    wait_for("the remembered value %r in edit_batch_number after a restart" % value,
             lambda: shell.text("edit_batch_number") == value)
    shell.screenshot("value-remembered")
    code = shell.quit_by_controller()
    check(code == 0, "kxctl quit: the shell ended with exit code %d, expected 0" % code)


def scenario_language(display, shell):
    """The demo switched to German from its combo box: the forms and the module's own
    texts follow, a typed value stays."""
    shell.start()
    check(shell.text("button_settings") == "Settings...",
          "the demo did not start in English: %r" % shell.text("button_settings"))
    shell.type_into("edit_speed", "55")
    shell.screenshot("english")

    shell.click("kx_global_combobox_language")
    shell.key("Down")
    shell.key("Return")
    wait_for("the main window's texts in German",
             lambda: shell.text("button_settings") == "Einstellungen...")
    wait_for("the module's own title in German", lambda: shell.text("kx_module_label_title") == "Demostation")
    check(shell.text("kx_global_combobox_language") == "Deutsch",
          "the language combo box shows %r" % shell.text("kx_global_combobox_language"))
    check(shell.text("edit_speed") == "55", "the typed speed became %r" % shell.text("edit_speed"))
    check(shell.text("label_line_hint") == "Doppelklick für Details",
          "the hint reads %r" % shell.text("label_line_hint"))
    shell.screenshot("german")

    code = shell.quit_by_controller()
    check(code == 0, "kxctl quit: the shell ended with exit code %d, expected 0" % code)


SCENARIOS = {
    "login": scenario_login,
    "forms": scenario_forms,
    "remember": scenario_remembered,
    "language": scenario_language,
}


def main(argv):
    if len(argv) != 5 or argv[1] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    name, stage, work, artefacts = argv[1:]
    display = Display()
    shell = Shell(display, stage, os.path.join(work, name), "kxe2e_" + name, artefacts)
    return run_guarded(name, lambda: SCENARIOS[name](display, shell), display, shell,
                       "scratch directory (log, stderr, ui/): %s" % shell.workdir)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
