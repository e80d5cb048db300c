#!/bin/sh
# SPDX-License-Identifier: MIT
# The real designer finds the shell's plug-in on the plug-in path kxforms designer gives
# it, installs it, and a right click on a widget of the form asks the shell's task menu,
# which offers "Shell properties...".
#   designer_xvfb.sh <designer> <stage directory> [picture directory]   (inside xvfb-run)
set -u
designer="$1"
stage="$2"
pictures="${3:-}"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1

cat >form_station.ui <<'UI'
<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Station</class>
 <widget class="QWidget" name="Station">
  <property name="geometry"><rect><x>0</x><y>0</y><width>360</width><height>240</height></rect></property>
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QPushButton" name="button_settings">
    <property name="sizePolicy"><sizepolicy hsizetype="Expanding" vsizetype="Expanding"><horstretch>0</horstretch><verstretch>0</verstretch></sizepolicy></property>
    <property name="text"><string>Settings</string></property>
    <property name="kx_prop_int_user_level"><number>2</number></property>
   </widget></item>
  </layout>
 </widget>
</ui>
UI
echo '{ "widgets": { "main": "form_station.ui" } }' >app.json

# A settings directory of its own: no window layout or recent files of anybody else.
export HOME="$work" XDG_CONFIG_HOME="$work/config"
export QT_PLUGIN_PATH="$stage" QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="kx.designer.info=true"
"$designer" "$work/form_station.ui" >"$work/log" 2>&1 &
pid=$!

fail() { echo "designer_xvfb: $*"; cat "$work/log"; exit 1; }

for _ in $(seq 1 150); do
    grep -q "the shell's plug-in is installed" "$work/log" && break
    sleep 0.2
done
grep -q "the shell's plug-in is installed" "$work/log" || fail "the plug-in was not installed"

# Designer's main window, with the form as a sub-window at the top left of its form
# area (right of the widget box): a right click on the button that fills the form.
window=""
for _ in $(seq 1 150); do
    window="$(xdotool search --onlyvisible --name 'Qt Designer' 2>/dev/null | head -1)"
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no window of Designer"
xdotool windowsize "$window" 1280 800
sleep 2
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove "$((X + 300))" "$((Y + 180))" click 1
sleep 0.5
xdotool click 3
for _ in $(seq 1 50); do
    grep -q "task menu of QPushButton button_settings offers Shell properties..." "$work/log" && break
    sleep 0.2
done
grep -q "task menu of QPushButton button_settings offers Shell properties..." "$work/log" \
    || fail "the context menu did not ask the shell's task menu"
if [ -n "$pictures" ]; then
    sleep 0.5
    import -window root "$pictures/context-menu.png"
    # The first entry of the menu is the shell's: the dialog, for the guide.
    xdotool key Down Return
    sleep 2
    import -window root "$pictures/dialog.png"
    # The widget box scrolled to its end, where the "Shell" group is.
    xdotool key Escape
    sleep 0.5
    xdotool mousemove "$((X + 120))" "$((Y + 500))" click --repeat 60 5
    sleep 1
    import -window root "$pictures/widget-box.png"
fi
exit 0
