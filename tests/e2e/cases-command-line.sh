# Sourced by run.sh: the window started with paths on its command line, as "Open With"
# and a drop onto the launcher start it. Uses run.sh's helpers and variables.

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
