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
# An animation too: a square moving over stripes, 6 whole frames, stored uncompressed.
python3 - "$work/level/in/moving.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
size, frames, sequence = 48, 6, 0
out = [b"\x89PNG\r\n\x1a\n", chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)),
       chunk(b"acTL", struct.pack(">II", frames, 0))]
for i in range(frames):
    rows = b"".join(b"\0" + bytes(c for x in range(size) for c in
                    ((200, 30, 30) if 5 * i <= x < 5 * i + 8 and 5 * i <= y < 5 * i + 8 else (x * 7 % 256, y * 5 % 256, 90)))
                    for y in range(size))
    out.append(chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, size, size, 0, 0, 1, 10, 0, 0)))
    sequence += 1
    data = zlib.compress(rows, 0)
    if i == 0:
        out.append(chunk(b"IDAT", data))
    else:
        out.append(chunk(b"fdAT", struct.pack(">I", sequence) + data))
        sequence += 1
out.append(chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(b"".join(out))
PY
program=$work/bin/tamberlow-with-level
printf '#!/bin/sh\nexec "%s" --level 2 "%s" "%s"\n' "$real_program" "$work/level/in/logo.png" "$work/level/in/moving.png" >"$program"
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
# The engine's copies at level 2, the animation's too, byte for byte as the batch makes them,
# and the level was not stored.
"$real_program" --batch --level 2 --flat --quiet -o "$work/level/batch" "$work/level/in/logo.png" \
    "$work/level/in/moving.png" >/dev/null || fail "the batch could not reduce the reference copies"
for name in logo moving; do
    cmp -s "$work/level/out/${name}_reduced.png" "$work/level/batch/${name}_reduced.png" \
        || fail "the window's $name copy is not the engine's at level 2 ($(ls -l "$work/level/out" "$work/level/batch"))"
done
[ "$(stat -c %s "$work/level/out/moving_reduced.png")" -lt "$(stat -c %s "$work/level/in/moving.png")" ] \
    || fail "the window did not make the animation smaller"
! setting 'Engine%20Level' >/dev/null || fail "--level was stored as Engine Level"
close_program
