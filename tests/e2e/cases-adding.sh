# End-to-end cases for adding files: a real drop from another program, and "Add All PNG
# File(s) In Folder" through the real dialogs followed by "Start Reducing".
# Sourced by run.sh, whose helpers and variables it uses.

drag_helper=${TAMBERLOW_DRAG_FILES:-$(dirname "$program")/tests/drag_files}
[ -x "$drag_helper" ] || fail "no drag helper at $drag_helper (it is built with the tests)"

# Centres in the main window's client area: the list below its header, and the button.
list_x=$((8 + 520 / 2)) list_y=$((8 + 158 / 2))
add_all_x=$((272 + 256 / 2)) add_all_y=$((172 + 27 / 2))

# list_text: the list's lines as they are read from the screen.
list_text()
{
    import -window "$win" "$work/list.png" 2>/dev/null || return 1
    convert "$work/list.png" -crop 520x138+8+27 -resize 300% -colorspace Gray "$work/list-ocr.png"
    tesseract "$work/list-ocr.png" - --psm 6 2>/dev/null | sed '/^[[:space:]]*$/d'
}

# list_shows TEXT...: the list shows one line for each TEXT, holding it, in this order.
list_shows()
{
    local lines text i=0
    mapfile -t lines < <(list_text)
    [ "${#lines[@]}" -eq $# ] || return 1
    for text in "$@"; do
        [[ ${lines[i]} == *"$text"* ]] || return 1
        i=$((i + 1))
    done
}

# make_pngs FILE...: small PNGs stored without compression, so the optimiser has work to do.
make_pngs()
{
    python3 - "$@" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for n, path in enumerate(sys.argv[1:]):
    width, height = 40, 30
    rows = b"".join(b"\0" + bytes((x * 5 + y * 3 + n * 40) & 255 for x in range(width * 3)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 0))
                + chunk(b"IEND", b""))
PY
}

drag_pid=""
drag_result=""

# drag_onto_list ARG...: starts the drag helper with ARG..., drags from it onto the list as a
# user would, and leaves the drop action the helper saw in drag_result.
drag_onto_list()
{
    local source="" x y from_x=100 from_y=50 to_x to_y i
    env -u QT_QPA_PLATFORMTHEME -u QT_STYLE_OVERRIDE QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$case_runtime" \
        "$drag_helper" "$@" >"$work/drag.out" 2>"$work/drag.log" &
    drag_pid=$!
    drag_source() { source=$(xdotool search --onlyvisible --name '^drag source$' 2>/dev/null | head -n 1); [ -n "$source" ]; }
    poll 30 drag_source || fail "the drag helper showed no window ($(cat "$work/drag.log"))"
    to_x=$(($(window_field 'Absolute upper-left X') + list_x))
    to_y=$(($(window_field 'Absolute upper-left Y') + list_y))
    xdotool mousemove --window "$source" "$from_x" "$from_y" mousedown 1
    sleep 0.2
    for i in 1 2 3 4 5 6; do
        x=$((from_x + (to_x - from_x) * i / 6)) y=$((from_y + (to_y - from_y) * i / 6))
        xdotool mousemove "$x" "$y"
        sleep 0.1
    done
    xdotool mouseup 1
    drag_over() { [ -s "$work/drag.out" ]; }
    poll 15 drag_over || fail "the drag never ended ($(cat "$work/drag.log"))"
    drag_result=$(head -n 1 "$work/drag.out")
}

# end_drag: the helper has served the drop; it is not needed any more.
end_drag()
{
    kill "$drag_pid" 2>/dev/null || true
    wait "$drag_pid" 2>/dev/null || true
    drag_pid=""
}

# other_window NAME: the first visible window of the program named NAME that is not the
# main window, left in other.
other_window()
{
    other=$(xdotool search --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | grep -vx "$win" | head -n 1 || true)
    [ -n "$other" ]
}
other_window_or_end() { other_window "$1" || process_ended; }
no_other_window() { ! other_window "$1"; }

# wait_for_window NAME: waits for a second window named NAME and gives it the keyboard.
wait_for_window()
{
    poll 30 other_window_or_end "$1" || fail "no window named '$1' appeared within 30 s"
    if [ -z "$other" ]; then
        collect_exit
        fail "the program ended with exit code $rc instead of showing '$1'"
    fi
    focus "$other"
}

step="dropping files and a folder onto the list"
new_case drop
drop_dir="$work/drop/files"
mkdir -p "$drop_dir/folder"
make_pngs "$drop_dir/zulu.png" "$drop_dir/folder/mike.png" "$drop_dir/kilo.png" "$drop_dir/folder/~skip.png"
start_program
# Text is refused: the helper sees the drop come to nothing.
drag_onto_list --text "$drop_dir/zulu.png"
[ "$drag_result" = none ] || fail "dragged text was taken by the list (drop action: $drag_result)"
end_drag
drag_onto_list "$drop_dir/zulu.png" "$drop_dir/folder" "$drop_dir/kilo.png"
[ "$drag_result" = copy ] || fail "the list did not take the files as a copy (drop action: $drag_result)"
poll 15 list_shows /zulu.png /mike.png /kilo.png \
    || fail "after the drop the list shows: $(list_text | tr '\n' '|')"
end_drag
close_program

step="Add All PNG File(s) In Folder, then Start Reducing"
new_case add-all
in_dir="$work/add-all/in photos"
out_dir_case="$work/add-all/out"
mkdir -p "$in_dir/sub 写真" "$out_dir_case"
make_pngs "$in_dir/a.png" "$in_dir/B.PNG" "$in_dir/what?.png" "$in_dir/sub 写真/c.png" "$in_dir/~lock.png" \
    "$in_dir/.hidden.png"
printf 'not a picture\n' >"$in_dir/notes.txt"
# A link back up the tree: the walk must end, and list each file once.
ln -s .. "$in_dir/sub 写真/up"
cp -a "$in_dir" "$work/add-all/pristine"
start_program
main_win=$win

click "$text1_x" "$text1_y"
xdotool key ctrl+a
xdotool type -- "$out_dir_case/"
poll 10 setting_is 'Output%20Folder' "$out_dir_case/" \
    || fail "Output Folder is '$(setting 'Output%20Folder' || echo '<absent>')', expected '$out_dir_case/'"

click "$add_all_x" "$add_all_y"
wait_for_window '^Tamberlow$'
xdotool key ctrl+a
xdotool type -- "png"
xdotool key Return
wait_for_window '^Please select folder:$'
# Qt's own folder dialog opens with its path field ready for typing.
xdotool type -- "$in_dir"
xdotool key Return
# A completion list may take the first Return.
if ! poll 5 no_other_window '^Please select folder:$'; then
    focus "$other"
    xdotool key Return
    poll 10 no_other_window '^Please select folder:$' || fail "the folder dialog stayed open"
fi
poll 10 setting_is LastFolder "$in_dir" || fail "LastFolder is '$(setting LastFolder || echo '<absent>')'"
setting_is Extension png || fail "Extension is '$(setting Extension || echo '<absent>')'"
poll 15 list_shows /a.png /B.PNG "/what?.png" /c.png \
    || fail "after the scan the list shows: $(list_text | tr '\n' '|')"

click "$start_reducing_x" "$start_reducing_y"
says_done()
{
    other_window '^Tamberlow$' || return 1
    read_window "$other" "$work/done.png" || return 1
    grep -qF "Done." "$work/ocr.txt" && ! grep -q "could not" "$work/ocr.txt"
}
poll 60 says_done || fail "the run did not end with 'Done.' alone (read: '$(cat "$work/ocr.txt" 2>/dev/null)')"
focus "$other"
xdotool key Return
poll 15 no_other_window '^Tamberlow$' || fail "the message box stayed open after Return"

# One optimised copy of each listed file: the same pixels in fewer bytes.
expected_outputs=$'B_reduced.png\na_reduced.png\nc_reduced.png\nwhat?_reduced.png'
outputs=$(cd "$out_dir_case" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
[ "$outputs" = "$expected_outputs" ] || fail "the output folder holds: $(echo "$outputs" | tr '\n' '|')"
for pair in "a.png:a_reduced.png" "B.PNG:B_reduced.png" "what?.png:what?_reduced.png" "sub 写真/c.png:c_reduced.png"; do
    source_file="$in_dir/${pair%%:*}" copy="$out_dir_case/${pair#*:}"
    # ImageMagick reads "?" in a file name as a wildcard: it compares copies with plain names.
    cp "$source_file" "$work/compare-source.png"
    cp "$copy" "$work/compare-copy.png"
    [ "$(compare -metric AE "$work/compare-source.png" "$work/compare-copy.png" null: 2>&1)" = 0 ] \
        || fail "${pair#*:} does not show the pixels of ${pair%%:*}"
    [ "$(stat -c %s "$copy")" -lt "$(stat -c %s "$source_file")" ] || fail "${pair#*:} was not made smaller"
done
# The sources are as they were, byte for byte, and nothing was added beside them.
while IFS= read -r -d '' name; do
    cmp -s "$work/add-all/pristine/$name" "$in_dir/$name" || fail "the source $name changed"
done < <(cd "$work/add-all/pristine" && find . -type f -print0)
[ "$(cd "$in_dir" && find . | LC_ALL=C sort)" = "$(cd "$work/add-all/pristine" && find . | LC_ALL=C sort)" ] \
    || fail "files appeared or went among the sources"
close_program
