# Sourced by run.sh: the window started with paths on its command line, as "Open With"
# and a drop onto the launcher start it, and with a level for the session. Uses run.sh's
# helpers and variables.

step="paths on the command line"
new_case command-line
mkdir -p "$work/given/folder"
convert -size 8x8 xc:red "$work/given/alpha.png"
convert -size 8x8 xc:blue "$work/given/bravo.png"
convert -size 8x8 xc:green "$work/given/folder/delta.png"
# start_program runs $program without arguments: a stand-in that is the program with the
# paths (exec keeps the process, so its windows are still found by its pid).
real_program=$program
program=$work/bin/tamberlow-with-paths
printf '#!/bin/sh\nexec "%s" "%s" "%s" "%s"\n' "$real_program" "$work/given/alpha.png" "$work/given/bravo.png" \
    "$work/given/folder" >"$program"
chmod +x "$program"
start_program
program=$real_program

# The list's entries are only on screen: read them from the list's area (8,8 520x158).
lists_the_paths()
{
    painted "$win" "$work/list-window.png" || return 1
    convert "$work/list-window.png" -crop 520x158+8+8 -resize 300% -colorspace Gray "$work/list.png"
    tesseract "$work/list.png" - --psm 6 2>/dev/null >"$work/list.txt"
    local names
    names=$(grep -oE '(alpha|bravo|delta)\.png' "$work/list.txt" | tr '\n' ' ')
    [ "$names" = "alpha.png bravo.png delta.png " ]
}
poll 15 lists_the_paths \
    || fail "the list does not show alpha.png, bravo.png and folder/delta.png in this order (read: '$(cat "$work/list.txt" 2>/dev/null)')"
cp "$work/list-window.png" "$out_dir/e2e-command-line.png"
grep -qE "folder/delta\.png" "$work/list.txt" || fail "the folder's file is not listed with its path (read: '$(cat "$work/list.txt")')"
close_program

step="--level on the command line"
new_case level
mkdir -p "$work/level/in" "$work/level/out"
cp "$(dirname "$real_program")/Samples/logo.png" "$work/level/in/logo.png"
program=$work/bin/tamberlow-with-level
printf '#!/bin/sh\nexec "%s" --level 2 "%s"\n' "$real_program" "$work/level/in/logo.png" >"$program"
chmod +x "$program"
start_program
program=$real_program
main_win=$win
click "$text1_x" "$text1_y"
xdotool key ctrl+a
xdotool type -- "$work/level/out/"
poll 10 setting_is 'Output%20Folder' "$work/level/out/" \
    || fail "Output Folder is '$(setting 'Output%20Folder' || echo '<absent>')', expected '$work/level/out/'"
click "$start_reducing_x" "$start_reducing_y"
poll 120 box_or_end || fail "no box appeared within 120 s of Start Reducing"
[ -n "$box" ] || { collect_exit; fail "the program ended with exit code $rc instead of showing a box"; }
level_box_done() { read_window "$box" "$work/level-box.png" && grep -qF "Done." "$work/ocr.txt"; }
poll 15 level_box_done || fail "the box does not say 'Done.' (read: '$(cat "$work/ocr.txt" 2>/dev/null)')"
focus "$box"
xdotool key Return
poll 15 box_gone || fail "the Done box stayed open after Return"
# The engine's copy at level 2, byte for byte as the batch makes it, and the level was not stored.
"$real_program" --batch --level 2 --flat --quiet -o "$work/level/batch" "$work/level/in/logo.png" >/dev/null \
    || fail "the batch could not reduce the reference copy"
cmp -s "$work/level/out/logo_reduced.png" "$work/level/batch/logo_reduced.png" \
    || fail "the window's copy is not the engine's at level 2 ($(ls -l "$work/level/out" "$work/level/batch"))"
! setting 'Engine%20Level' >/dev/null || fail "--level was stored as Engine Level"
close_program
