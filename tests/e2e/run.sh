#!/usr/bin/env bash
# End-to-end suite: starts the built program in an X server of its own (Xvfb, no window
# manager until the last case), drives it with xdotool and checks the window and the
# settings file.
#
# Usage: run.sh PATH/TO/tamberlow
# Leaves e2e-first-start.png, e2e-message-box.png and e2e-settings-message.png in the
# current folder for people to look at (they are not compared), and e2e-failure.png when
# a step fails.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 PATH/TO/tamberlow" >&2; exit 2; }
program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
out_dir=$PWD

step="setting up"
work=""
xvfb_pid=""
pid=""
win=""

fail()
{
    echo "FAIL [$step]: $*" >&2
    if [ -n "${DISPLAY:-}" ] && [ -n "$xvfb_pid" ]; then
        import -window root "$out_dir/e2e-failure.png" 2>/dev/null \
            && echo "  screen at the failure: $out_dir/e2e-failure.png" >&2
    fi
    if [ -n "$work" ] && [ -s "$work/program.log" ]; then
        echo "  program output:" >&2
        sed 's/^/    /' "$work/program.log" >&2
    fi
    exit 1
}

cleanup()
{
    if [ -n "$pid" ]; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# poll SECONDS COMMAND...: succeeds as soon as COMMAND does, fails once SECONDS have passed.
poll()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

for tool in Xvfb xdotool xwininfo xprop import convert tesseract python3 openbox; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
[ -x "$program" ] || fail "no program at $program"

work=$(mktemp -d "${TMPDIR:-/tmp}/tamberlow-e2e.XXXXXX")

# The one-in-a-hundred web-site visit at start-up must not start a browser here: Qt looks
# for xdg-open first, so a stand-in on the PATH takes the call.
mkdir "$work/bin"
printf '#!/bin/sh\necho "$@" >>"%s/xdg-open.log"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# A display number of the server's own choosing, so parallel runs never collide.
step="starting Xvfb"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
xvfb_ready() { grep -q '^[0-9]' "$work/display" || ! kill -0 "$xvfb_pid" 2>/dev/null; }
if ! poll 30 xvfb_ready || ! grep -q '^[0-9]' "$work/display"; then
    cat "$work/xvfb.log" >&2
    fail "Xvfb did not start"
fi
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# --- helpers ------------------------------------------------------------------------

case_home=""
case_runtime=""
settings_file=""

# new_case NAME: a fresh home and settings folder for the next program start.
new_case()
{
    case_home="$work/$1/home"
    case_runtime="$work/$1/runtime"
    mkdir -p "$case_home/.config" "$case_runtime"
    chmod 700 "$case_runtime"
    settings_file="$case_home/.config/Quarnel.conf"
}

process_ended()
{
    [ ! -r "/proc/$pid/stat" ] || [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1)" = Z ]
}

# Visible top-level windows of the program named Tamberlow (xdotool matches names
# ignoring case, so the hidden "tamberlow" leader window needs --onlyvisible to stay out).
program_windows()
{
    xdotool search --onlyvisible --pid "$pid" --name '^Tamberlow$' 2>/dev/null || true
}

has_main_window()
{
    win=$(program_windows | head -n 1)
    [ -n "$win" ]
}

window_or_end() { has_main_window || process_ended; }

# message_box: a visible window of the program other than the main window (main_win),
# left in box.
message_box()
{
    box=$(program_windows | grep -vx "$main_win" | head -n 1)
    [ -n "$box" ]
}
box_or_end() { message_box || process_ended; }
box_gone() { ! program_windows | grep -qvx "$main_win"; }

# read_window WINDOW PICTURE: the text WINDOW shows, read from the screen into
# $work/ocr.txt on one line; the window's picture is kept in PICTURE.
read_window()
{
    painted "$1" "$2" || return 1
    convert "$2" -resize 300% -colorspace Gray "$work/ocr.png"
    tesseract "$work/ocr.png" - --psm 6 2>/dev/null | tr -s ' \n' ' ' >"$work/ocr.txt"
}

# collect_exit: waits for the ended program and leaves its exit code in rc.
collect_exit()
{
    rc=0
    wait "$pid" || rc=$?
    pid=""
}

# start_program: runs the program in the current case's home and waits for its window.
start_program()
{
    env -u DBUS_SESSION_BUS_ADDRESS -u SESSION_MANAGER -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS \
        -u QT_ENABLE_HIGHDPI_SCALING -u QT_FONT_DPI -u QT_STYLE_OVERRIDE -u QT_QPA_PLATFORMTHEME \
        -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
        HOME="$case_home" XDG_CONFIG_HOME="$case_home/.config" XDG_RUNTIME_DIR="$case_runtime" \
        QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 PATH="$work/bin:$PATH" \
        "$program" >"$work/program.log" 2>&1 &
    pid=$!
    poll 30 window_or_end || fail "no window named Tamberlow appeared within 30 s"
    if [ -z "$win" ]; then
        collect_exit
        fail "the program ended with exit code $rc before showing its window"
    fi
    focus "$win"
}

# focus WINDOW: there is no window manager to hand out the keyboard focus, so give it as one would.
focus()
{
    timeout 15 xdotool windowfocus --sync "$1" || fail "could not give window $1 the keyboard focus"
}

# close_program: closes the window the way a window manager does and expects a clean exit.
close_program()
{
    local case_name=$step step="$step: closing the window"
    "$here/close-window.py" "$win" || fail "could not send the close request"
    poll 30 process_ended || fail "the program was still running 30 s after its window was closed"
    collect_exit
    [ "$rc" -eq 0 ] || fail "the program ended with exit code $rc"
    echo "ok [$case_name]"
}

# setting KEY: the value of KEY in the [Tamberlow] section. KEY is spelt as in the file
# (Output%20Folder); QSettings' quotes and backslash escapes are undone, which is enough for
# the texts typed here.
setting()
{
    local raw
    raw=$(awk -v key="$1" '
        /^\[/ { section = $0; next }
        section == "[Tamberlow]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); found = 1 }
        END { exit !found }' "$settings_file" 2>/dev/null) || return 1
    if [[ $raw == \"*\" ]]; then raw=${raw:1:-1}; fi
    raw=${raw//\\\"/\"}
    printf '%s' "${raw//\\\\/\\}"
}

setting_is() # KEY EXPECTED
{
    local value
    value=$(setting "$1") && [ "$value" = "$2" ]
}

window_field() # FIELD: one number from xwininfo for the main window
{
    xwininfo -id "$win" | awk -F: -v field="$1" '$1 ~ "^ *" field "$" { gsub(/ /, "", $2); print $2 }'
}

# click X Y: a left click at X,Y inside the main window's client area.
click()
{
    xdotool mousemove --window "$win" "$1" "$2" click 1
}

# Control centres in the 536x368 client area; Text1 and PushButton4 sit in Frame1 at (8,236).
text1_x=$((8 + 16 + 436 / 2)) text1_y=$((236 + 20 + 23 / 2))
start_reducing_x=$((8 + 520 / 2)) start_reducing_y=$((298 + 27 / 2))

# A freshly mapped window is black until Qt has painted it.
painted() # WINDOW FILE
{
    import -window "$1" "$2" 2>/dev/null && [ "$(convert "$2" -format '%k' info:)" -gt 16 ]
}

# --- cases --------------------------------------------------------------------------

step="first start"
new_case first-start
start_program
[ "$(window_field Width)x$(window_field Height)" = 536x368 ] \
    || fail "client area is $(window_field Width)x$(window_field Height), expected 536x368"
# Without a window manager there is no frame: the client area itself is what is centred.
screen_w=$(xwininfo -root | awk '/Width:/ { print $2 }')
screen_h=$(xwininfo -root | awk '/Height:/ { print $2 }')
x=$(window_field 'Absolute upper-left X')
y=$(window_field 'Absolute upper-left Y')
dx=$((x - (screen_w - 536) / 2)) dy=$((y - (screen_h - 368) / 2))
if [ "${dx#-}" -gt 2 ] || [ "${dy#-}" -gt 2 ]; then
    fail "window at $x,$y on a ${screen_w}x${screen_h} screen is not centred (off by $dx,$dy)"
fi
# A fresh home without a Desktop folder: the home folder is the default output folder.
poll 10 setting_is 'Output%20Folder' "$case_home/" \
    || fail "Output Folder is '$(setting 'Output%20Folder' || echo '<absent>')', expected '$case_home/'"
poll 10 painted "$win" "$out_dir/e2e-first-start.png" || fail "the window was never painted"
close_program

step="typing the output folder"
new_case typing
start_program
click "$text1_x" "$text1_y"
xdotool key ctrl+a
# A space as folder names have them; while the text ends in it, QSettings writes it quoted.
typed="/srv/Reduced PNGs_2/out.d"
for ((i = 1; i <= ${#typed}; i++)); do
    xdotool type -- "${typed:i-1:1}"
    poll 10 setting_is 'Output%20Folder' "${typed:0:i}" \
        || fail "after typing '${typed:0:i}' Output Folder is '$(setting 'Output%20Folder' || echo '<absent>')'"
done
! setting LastFolderDot >/dev/null || fail "typing wrote LastFolderDot"
close_program

step="restart keeps the typed output folder"
start_program
setting_is 'Output%20Folder' "$typed" \
    || fail "after the restart Output Folder is '$(setting 'Output%20Folder' || echo '<absent>')', expected '$typed'"
# One more character at the end shows that the box holds the restored text.
click "$text1_x" "$text1_y"
xdotool key End
xdotool type -- "x"
poll 10 setting_is 'Output%20Folder' "${typed}x" \
    || fail "typing at the end of the restored text gave '$(setting 'Output%20Folder' || echo '<absent>')'"
! setting LastFolderDot >/dev/null || fail "LastFolderDot was written"
close_program

step="Start Reducing with an empty list"
new_case empty-list
start_program
main_win=$win
click "$start_reducing_x" "$start_reducing_y"
poll 30 box_or_end || fail "no second window named Tamberlow appeared within 30 s"
if [ -z "$box" ]; then
    collect_exit
    fail "the program ended with exit code $rc instead of showing a message"
fi
# Owned by the main window, so it stays above it and blocks it while open.
xprop -id "$box" WM_TRANSIENT_FOR | grep -qi "# $(printf '0x%x' "$main_win")\$" \
    || fail "the message box does not belong to the main window ($(xprop -id "$box" WM_TRANSIENT_FOR))"
# The text is only on screen, so read it from there.
says_no_files()
{
    read_window "$box" "$out_dir/e2e-message-box.png" && grep -qF "No files added." "$work/ocr.txt"
}
poll 15 says_no_files \
    || fail "the message box does not say 'No files added.' (read: '$(cat "$work/ocr.txt" 2>/dev/null)')"
focus "$box"
xdotool key Return
poll 15 box_gone || fail "the message box stayed open after Return"
! process_ended || fail "the program ended after the message box"
if ! has_main_window || [ "$win" != "$main_win" ]; then
    fail "the main window is gone after the message box"
fi
close_program

step="settings file that cannot be written"
new_case unwritable-settings
# A folder in the file's place stops every user, root included.
mkdir "$settings_file"
# The message comes while the window loads, so the first window is the message box.
start_program
box=$win
says_not_kept()
{
    read_window "$box" "$out_dir/e2e-settings-message.png" || return 1
    grep -qF "cannot be written" "$work/ocr.txt" && grep -qF "will not be kept" "$work/ocr.txt"
}
poll 15 says_not_kept \
    || fail "the first window does not say that settings will not be kept (read: '$(cat "$work/ocr.txt" 2>/dev/null)')"
xdotool key Return
main_window_shown() { has_main_window && [ "$win" != "$box" ]; }
poll 15 main_window_shown || fail "the main window did not follow the message"
[ -d "$settings_file" ] || fail "the folder in the settings file's place was touched"
close_program

# Last, as it leaves a window manager running on the display.
step="under a window manager"
new_case window-manager
mkdir "$case_home/Desktop"
# A 60-pixel margin at the top stands for a panel: the work area is smaller than the
# screen, and the window is centred on the whole screen all the same.
cat >"$work/openbox-rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>60</top><bottom>0</bottom><left>0</left><right>0</right></margins>
</openbox_config>
XML
openbox --sm-disable --config-file "$work/openbox-rc.xml" >"$work/openbox.log" 2>&1 &
wm_pid=$!
work_area_set() { xprop -root _NET_WORKAREA 2>/dev/null | grep -q '= 0, 60, '; }
poll 10 work_area_set || fail "the window manager did not set the work area ($(xprop -root _NET_WORKAREA 2>&1))"
framed() { xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= '; }
start_program
poll 10 framed || fail "the window manager never framed the window"
# The frame sits around the client area, which is what is centred on the screen.
top=$(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //' | cut -d, -f3 | tr -d ' ')
[ "$top" -gt 0 ] || fail "the window has no title bar (frame extents: $(xprop -id "$win" _NET_FRAME_EXTENTS))"
x=$(window_field 'Absolute upper-left X')
y=$(window_field 'Absolute upper-left Y')
dx=$((x - (screen_w - 536) / 2)) dy=$((y - (screen_h - 368) / 2))
if [ "${dx#-}" -gt 2 ] || [ "${dy#-}" -gt 2 ]; then
    fail "client area at $x,$y under a $top-pixel title bar is not centred (off by $dx,$dy)"
fi
# No maximise button: the window manager is not allowed to maximise it.
actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
case "$actions" in
*MAXIMIZE*) fail "the window can be maximised ($actions)" ;;
*MINIMIZE*) ;;
*) fail "the window cannot be minimised ($actions)" ;;
esac
poll 10 setting_is 'Output%20Folder' "$case_home/Desktop/" \
    || fail "Output Folder is '$(setting 'Output%20Folder' || echo '<absent>')', expected '$case_home/Desktop/'"
close_program
kill "$wm_pid" 2>/dev/null || true
wait "$wm_pid" 2>/dev/null || true

. "$here/cases-adding.sh"
source "$here/cases-samples.sh"
source "$here/cases-command-line.sh"
echo "e2e: all steps passed"
