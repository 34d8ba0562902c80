#!/usr/bin/env bash
# Times a whole reduction run against its floor, both as whole processes over the same
# files, in alternating rounds, on this machine in this invocation.
#
#   program  the core library driven through "Start Reducing" without showing the window
#            (build/bench/reduction_bench): start-up, list fill, copies, optimiser, the
#            check of every output, "Done."
#   floor    build/bench/reduction_floor: a kernel copy and a posix_spawn of the optimiser
#            per file, waiting for each; nothing else
#
# Prints min and median seconds per side; the last line is "overhead ratio: R", the median
# program time divided by the median floor time. Any failed run ends the script with an
# error.
#
#   BUILD_DIR  build folder (default: build)
#   ROUNDS     timed rounds (default: 5); each times both sides, in alternating order
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
rounds=${ROUNDS:-5}
program=$build/bench/reduction_bench
floor=$build/bench/reduction_floor
cmake --build "$build" --target reduction_bench reduction_floor tamberlow >/dev/null

# The optimiser the program would use: the copy beside the executable.
optimiser=$build/optipng
[[ -x $optimiser ]] || optimiser=$(command -v optipng)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/files" "$work/out" "$work/runtime"
chmod 700 "$work/runtime"
ln -s "$optimiser" "$work/program/optipng"

# 200 small and 5 large PNGs (a gradient with noise, stored with light compression as
# many real files are, so the optimiser has work to do), 20 incompressible ones (pure
# noise) and 20 the optimiser has already done.
"$root/bench/make-pngs.py" "$work/files" s 200 64 64
"$root/bench/make-pngs.py" "$work/files" l 5 800 800
"$root/bench/make-pngs.py" "$work/files" n 20 128 128 noise
"$root/bench/make-pngs.py" "$work/files" o 20 96 96
for f in "$work/files"/o*.png; do
    "$optimiser" -quiet "$f" || { echo "cannot pre-optimise $f" >&2; exit 1; }
done
sources=("$work/files"/*.png)

now() { date +%s%N; }

# Runs one side once over every file into an empty output folder; prints its seconds.
timed() {
    local side=$1 start end
    rm -f "$work/out/"*
    start=$(now)
    case $side in
    program)
        QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime "$program" "$work/program" "$work/out/" \
            "${sources[@]}" >/dev/null || { echo "the program run failed" >&2; exit 1; }
        ;;
    floor)
        "$floor" "$optimiser" "$work/out" "${sources[@]}" || { echo "the floor run failed" >&2; exit 1; }
        ;;
    esac
    end=$(now)
    local made
    made=$(find "$work/out" -name '*_reduced.png' | wc -l)
    if [[ $made -ne ${#sources[@]} ]]; then
        echo "the $side run made $made of ${#sources[@]} outputs" >&2
        exit 1
    fi
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }'
}

stats() { # min and median of the numbers given
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.4f %.4f\n", v[1], m }'
}

# One untimed run of each warms the file cache and the loader.
timed floor >/dev/null
timed program >/dev/null
declare -a floor_times program_times
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then order=(floor program); else order=(program floor); fi
    for side in "${order[@]}"; do
        t=$(timed "$side")
        if [[ $side = floor ]]; then floor_times+=("$t"); else program_times+=("$t"); fi
    done
    echo "round $round: floor ${floor_times[-1]} s, program ${program_times[-1]} s"
done

read -r floor_min floor_median < <(stats "${floor_times[@]}")
read -r program_min program_median < <(stats "${program_times[@]}")
echo "files: 200 small (64x64), 5 large (800x800), 20 incompressible (128x128), 20 already optimised" \
    "(96x96); $rounds rounds, alternating; optimiser: $optimiser"
echo "floor: min $floor_min s, median $floor_median s"
echo "program: min $program_min s, median $program_median s"
echo "overhead ratio: $(awk -v a="$program_median" -v b="$floor_median" 'BEGIN { printf "%.3f", a / b }')"
