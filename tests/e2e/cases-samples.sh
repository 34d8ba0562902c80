# Sourced by run.sh: the sample files, loaded and reduced in the real window.
# Uses run.sh's helpers (new_case, start_program, click, focus, poll, setting, fail, ...).

step="Load Sample/Example Files, then Start Reducing"
new_case samples
samples_dir="$(dirname "$program")/Samples"
sample_files=("$samples_dir"/*.png)
[ -e "${sample_files[0]}" ] || fail "no sample files beside the program in $samples_dir"
(cd "$samples_dir" && sha256sum -- *) >"$work/samples-before.sha256"
samples_out="$work/samples-out"
mkdir -p "$samples_out"

start_program
main_win=$win
setting Snapshot >/dev/null || fail "the first start recorded no Snapshot"

# box_says TEXT: the open box shows TEXT (read from the screen).
box_says()
{
    read_window "$box" "$work/samples-box.png" && grep -qF "$1" "$work/ocr.txt"
}

# wait_for_box TEXT: a second window appears and shows TEXT.
wait_for_box()
{
    poll 30 box_or_end || fail "no box appeared within 30 s"
    [ -n "$box" ] || { collect_exit; fail "the program ended with exit code $rc instead of showing a box"; }
    poll 15 box_says "$1" || fail "the box does not say '$1' (read: '$(cat "$work/ocr.txt" 2>/dev/null)')"
}

# PushButton7 "Load Sample/Example Files" at 272,206, 256x27.
click $((272 + 256 / 2)) $((206 + 27 / 2))
wait_for_box "Would you like this software to open the folder"
focus "$box"
xdotool key n
poll 15 box_gone || fail "the question stayed open after No"
! grep -qs Samples "$work/xdg-open.log" || fail "No opened the sample folder: $(cat "$work/xdg-open.log")"

# The output folder, typed into Text1.
click "$text1_x" "$text1_y"
xdotool key ctrl+a
xdotool type -- "$samples_out/"
poll 10 setting_is 'Output%20Folder' "$samples_out/" \
    || fail "Output Folder is '$(setting 'Output%20Folder' || echo '<absent>')', expected '$samples_out/'"

click "$start_reducing_x" "$start_reducing_y"
poll 120 box_or_end || fail "no box appeared within 120 s of Start Reducing"
wait_for_box "Done."
focus "$box"
xdotool key Return
poll 15 box_gone || fail "the Done box stayed open after Return"

# Every sample has its optimised copy, just as the optimiser makes it from the sample, and
# nothing else is in the output folder.
mkdir "$work/samples-reference"
for sample in "${sample_files[@]}"; do
    name=$(basename "$sample" .png)
    copy="$samples_out/${name}_reduced.png"
    [ -f "$copy" ] || fail "no optimised copy $copy of $sample (output folder: $(ls "$samples_out"))"
    cp "$sample" "$work/samples-reference/$name.png"
    "$(dirname "$program")/optipng" -quiet "$work/samples-reference/$name.png" \
        || fail "the optimiser failed on the reference copy of $sample"
    cmp -s "$copy" "$work/samples-reference/$name.png" || fail "$copy is not the optimised copy of $sample"
done
[ "$(find "$samples_out" -mindepth 1 | wc -l)" -eq "${#sample_files[@]}" ] \
    || fail "the output folder holds more than the optimised copies: $(ls -A "$samples_out")"
(cd "$samples_dir" && sha256sum --quiet -c "$work/samples-before.sha256") >/dev/null 2>&1 \
    || fail "the samples changed: $(cd "$samples_dir" && sha256sum -c "$work/samples-before.sha256" 2>&1 | grep -v ': OK$')"
close_program
