#!/usr/bin/env bash
# Times "Add All PNG File(s) In Folder" (the folder walk and the per-folder add, the core
# library driven without a window) against `find DIR -iname '*.png'` on the same tree, on
# this machine in this invocation. Also prints the longest time the event loop waited
# during a scan, the resident memory with 100,000 entries listed, and the time IsInList
# takes for the last of them. The last line is "scan ratio: R", scan time over find time.
#
#   BUILD_DIR  build folder (default: build)
#   ROUNDS     timed rounds of each, alternating (default: 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
rounds=${ROUNDS:-5}
driver=$build/bench/scan_bench
cmake --build "$build" --target scan_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime

# 1,000 folders six levels deep (three sub-folders each, breadth-first), 20 small files in
# each: four PNGs (now and then one hidden or one starting with "~"), the rest other kinds.
python3 - "$work/tree" <<'PY'
import os, sys
top = sys.argv[1]
folders, level = [top], [top]
for depth in range(6):
    nxt = []
    for parent in level:
        for k in range(3):
            if len(folders) == 1000:
                break
            path = os.path.join(parent, f"d{depth}_{k}")
            folders.append(path)
            nxt.append(path)
    level = nxt
others = ["jpg", "txt", "gif", "json"]
for n, folder in enumerate(folders):
    os.makedirs(folder, exist_ok=True)
    for j in range(20):
        if j < 4:
            name = f"img{j}.png" if j != 3 else f"IMG{j}.PNG"
            if j == 2 and n % 5 == 1:
                name = f".hidden{j}.png"
            if j == 1 and n % 5 == 0:
                name = f"~tmp{j}.png"
        else:
            name = f"file{j}.{others[j % 4]}"
            if j == 4 and n % 7 == 0:
                name = f".cfg{j}"
            if j == 5 and n % 7 == 0:
                name = f"~lock{j}.txt"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"x" * 64)
PY
tree=$work/tree
folders=$(find "$tree" -type d | wc -l)
files=$(find "$tree" -type f | wc -l)
pngs=$(find "$tree" -type f -iname '*.png' | wc -l)

now() { date +%s.%N; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a + b }'; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a - b }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }

time_find() {
    local start
    start=$(now)
    find "$tree" -iname '*.png' >/dev/null
    sub "$(now)" "$start"
}

# One untimed pass of each warms the file cache and the loader.
time_find >/dev/null
"$driver" scan "$tree" png >/dev/null
find_time=0 scan_time=0 gap=0 listed=0
for ((round = 1; round <= rounds; round++)); do
    find_time=$(add "$find_time" "$(time_find)")
    read -r seconds listed round_gap < <("$driver" scan "$tree" png)
    scan_time=$(add "$scan_time" "$seconds")
    gap=$(max "$gap" "$round_gap")
done
read -r megabytes filled is_in_list < <("$driver" fill "$tree" 100000)

echo "tree: $folders folders, $files files, $pngs of them PNGs; $rounds rounds, alternating"
printf "find -iname '*.png': %.4f s per round (%d found)\n" "$(awk -v t="$find_time" -v r="$rounds" 'BEGIN { print t / r }')" "$pngs"
printf "scan: %.4f s per round (%d listed)\n" "$(awk -v t="$scan_time" -v r="$rounds" 'BEGIN { print t / r }')" "$listed"
echo "longest event-loop gap during a scan: $gap ms"
echo "resident memory with 100000 entries listed: $megabytes MB (measured at $filled entries)"
echo "IsInList for the last of 100000 entries: $is_in_list ms"
echo "scan ratio: $(awk -v a="$scan_time" -v b="$find_time" 'BEGIN { printf "%.2f", a / b }')"
