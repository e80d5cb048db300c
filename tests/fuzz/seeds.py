#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the starting corpus of every fuzz target from the project's own fixtures and
the demo's files: tests/fuzz/seeds.py DIR makes DIR/<target>/. scripts/fuzz merges
these into tests/fuzz/corpus/ (libFuzzer's -merge keeps what adds coverage)."""
import json
import pathlib
import struct
import sys

root = pathlib.Path(__file__).resolve().parents[2]
out = pathlib.Path(sys.argv[1])
demo = root / "examples/demo/ui"


def put(target, name, data):
    folder = out / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode())


def files(directory, pattern):
    return sorted(p for p in directory.glob(pattern) if p.is_file())


def frame(obj):
    body = json.dumps(obj, indent=4).encode()
    return b"MX" + struct.pack(">hI", 9999, len(body)) + body


# Frames: the link's messages, alone and back to back, cut with several chunk seeds.
messages = [{"cmd": 1, "app_name": "kxshell", "time": 1700000000000},
            {"cmd": "quit"}, {}, {"values": [1, 2.5, "x", None, True], "nested": {"a": {"b": []}}}]
stream = b"".join(frame(m) for m in messages)
for seed in (0, 1, 7, 255):
    put("frames", "stream-%d" % seed, bytes([seed]) + stream)
put("frames", "bad-magic", b"\x03MX\x27\x10\x00\x00\x00\x02{}")
put("frames", "bad-body", b"\x05" + b"MX\x27\x0f\x00\x00\x00\x03{x}")

# The application description: every app.json of the fixtures and the demo.
descriptions = [demo / "app.json", root / "tests/module/demo_app.json"]
descriptions += sorted(root.glob("tests/*/fixture*/**/app.json")) + sorted(root.glob("tests/module/fixture/app.json"))
for path in dict.fromkeys(descriptions):
    put("description", "-".join(path.relative_to(root).parts[:-1]).replace(".", "_") + "-app.json", path.read_bytes())
put("description", "every-member.json", json.dumps({
    "widgets": {"main": "main", "part": "part"},
    "extend_widgets": {"QKxCameraesWindow": {"camera_grid": "cameras.json"}},
    "extend_graphicsviews": {"view": {"scene_name": "s", "scene_rect": [0, 0, 10, 10]}},
    "resources": ["none.rcc"], "dll_paths": [".", "", 5], "state_dir": "state",
    "keyboard_program": "kbd", "keyboard_arguments": ["a", 1],
    "user": {"main_dll": "kxMain", "i18n": "x.qm"},
    "users": {"connection_password": "p", "first_password": "f", "store": "sqlite", "service": "s"}}, indent=4))

# Forms: every .ui of the demo and the fixtures as main.ui; the demo's main form with
# the panels it includes.
for path in files(demo, "*.ui") + sorted(root.glob("tests/*/fixtures/**/*.ui")) + sorted(root.glob("tests/*/fixture/*.ui")):
    put("form", "-".join(path.relative_to(root).parts).replace(".", "_"), path.read_bytes())
put("form", "demo-main-with-panels", (demo / "main.ui").read_text()
    + "".join("\n%% {}\n{}".format(p.name, p.read_text()) for p in files(demo, "panel_*.ui")))

# Remembered edits for the fixed form, and for forms that are not open.
put("uiedit", "values", json.dumps({"values_form": {
    "v_edit": "text", "v_label": "label", "v_check": 2, "v_spin": 7, "v_dspin": 2.5,
    "v_lcd": 3, "v_combo": 1, "frame_one": {"v_twice": "one"}, "frame_two": {"v_twice": "two"}},
    "other_form": {"e": "kept", "n": 1.25, "list": [1, {"a": None}]}}, indent=4))
put("uiedit", "wrong-types", json.dumps({"values_form": {"v_edit": 5, "v_spin": "x", "v_check": [1],
                                                         "v_combo": -1, "frame_one": "flat"}}))

# Camera grids: the demo's, and each way of giving a place and a size.
put("cameras", "demo", (demo / "cameras.json").read_bytes())
put("cameras", "members", json.dumps({"cameraes": {"a": {"pos_x": 1, "pos_y": 2, "space": 3, "title": "t",
    "title_x": 0, "title_y": 0, "title_w": 20, "title_h": 10, "pic_x": 0, "pic_y": 12, "pic_w": 20, "pic_h": 10}}}))

# kxforms check: the demo's ui directory and each fixture directory, one input each.
def directory_input(directory):
    if (directory / "ui").is_dir():
        directory = directory / "ui"
    parts = [(directory / "app.json").read_text() if (directory / "app.json").exists() else "{}"]
    for path in sorted(directory.iterdir()):
        if path.is_file() and path.name != "app.json" and path.suffix in (".ui", ".json"):
            parts.append("%% {}\n{}".format(path.name, path.read_text()))
    return "\n".join(parts)


put("formscheck", "demo", directory_input(demo))
for directory in sorted(root.glob("tests/*/fixtures/*")) + [root / "tests/module/fixture"]:
    if directory.is_dir():
        put("formscheck", "-".join(directory.relative_to(root).parts), directory_input(directory))
