#!/usr/bin/env bash
# Times a whole reduction run (the core library driven without a window) against a plain
# shell loop of cp and optipng over the same files, on this machine in this invocation.
# The last line is "overhead ratio: R", run time divided by loop time.
#
#   BUILD_DIR  build folder (default: build)
#   ROUNDS     timed rounds of each, alternating (default: 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
rounds=${ROUNDS:-3}
driver=$build/bench/reduction_bench
cmake --build "$build" --target reduction_bench tamberlow >/dev/null

# The optimiser the program would use: the copy beside the executable.
optimiser=$build/optipng
[[ -x $optimiser ]] || optimiser=$(command -v optipng)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/small" "$work/large" "$work/out" "$work/runtime"
chmod 700 "$work/runtime"
ln -s "$optimiser" "$work/program/optipng"

# 200 small and 5 large PNGs: a gradient with noise, stored with light compression as
# many real files are, so the optimiser has work to do.
python3 - "$work" <<'PY'
import random, struct, sys, zlib
random.seed(7)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(path, width, height):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        rows += bytes((x * 3 + y * 5 + random.randrange(8)) & 255 for x in range(width * 3))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 1))
                + chunk(b"IEND", b""))
work = sys.argv[1]
for i in range(200):
    png(f"{work}/small/s{i:03}.png", 64, 64)
for i in range(5):
    png(f"{work}/large/l{i}.png", 800, 800)
PY

now() { date +%s.%N; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a + b }'; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# The same work as the run, by hand: copy under the output name, optimise the copy.
shell_loop() {
    local f name start
    start=$(now)
    for f in "$work/$1"/*.png; do
        name=${f##*/}
        cp "$f" "$work/out/${name%.*}_reduced.png"
        "$optimiser" "$work/out/${name%.*}_reduced.png" >/dev/null 2>&1
    done
    sub "$(now)" "$start"
}

reduction_run() {
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime "$driver" "$work/program" "$work/out/" "$work/$1"/*.png
}

declare -A loop_time run_time
for set in small large; do
    loop_time[$set]=0
    run_time[$set]=0
done
# One untimed pass of each warms the file cache and the loader.
shell_loop small >/dev/null
reduction_run small >/dev/null
for ((round = 1; round <= rounds; round++)); do
    for set in small large; do
        rm -f "$work/out/"*
        loop_time[$set]=$(add "${loop_time[$set]}" "$(shell_loop $set)")
        rm -f "$work/out/"*
        run_time[$set]=$(add "${run_time[$set]}" "$(reduction_run $set)")
    done
done

echo "files: 200 small (64x64), 5 large (800x800); $rounds rounds, alternating; optimiser: $optimiser"
for set in small large; do
    printf '%s files: shell loop %.3f s, reduction run %.3f s, ratio %s\n' "$set" "${loop_time[$set]}" \
        "${run_time[$set]}" "$(ratio "${run_time[$set]}" "${loop_time[$set]}")"
done
loop_total=$(add "${loop_time[small]}" "${loop_time[large]}")
run_total=$(add "${run_time[small]}" "${run_time[large]}")
printf 'shell loop: %.3f s\nreduction run: %.3f s\n' "$loop_total" "$run_total"
echo "overhead ratio: $(ratio "$run_total" "$loop_total")"
