#!/usr/bin/env bash
# Times the batch mode with two jobs over 200 small and 5 large PNGs against a reference
# made of plain tools, both timed whole as processes in this invocation: cp the files,
# then xargs -P2 -n1 optipng on the copies. The batch also verifies every output, which
# the reference does not. The last line is "batch ratio: R", median batch time divided by
# median reference time (goal: at most 1.05).
#
#   BUILD_DIR  build folder (default: build)
#   ROUNDS     timed rounds of each, alternating (default: 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
rounds=${ROUNDS:-5}
cmake --build "$build" --target tamberlow >/dev/null
program=$build/tamberlow

# The optimiser the batch uses: the one beside the executable.
optimiser=$build/optipng
[[ -x $optimiser ]] || optimiser=$(command -v optipng)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/small" "$work/in/large" "$work/home"
"$root/bench/make-pngs.py" "$work/in/small" s 200 64 64
"$root/bench/make-pngs.py" "$work/in/large" l 5 800 800
files=("$work"/in/small/*.png "$work"/in/large/*.png)
copies=()
for f in "${files[@]}"; do copies+=("$work/out/${f##*/}"); done

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Each timed command starts with nothing left to write from the one before: the batch
# syncs its outputs before it reports, and must not pay for the reference's copies.
fresh() { rm -rf "$work/out" && mkdir "$work/out" && sync; }

reference() {
    local start
    fresh
    start=$(now)
    cp "${files[@]}" "$work/out/"
    # In the order the batch takes them (the small files, then the large ones), and with
    # no options, as the batch starts the optimiser; its messages are not kept.
    printf '%s\0' "${copies[@]}" | xargs -0 -P2 -n1 "$optimiser" 2>/dev/null
    elapsed "$start"
}

batch() {
    local start status=0
    fresh
    start=$(now)
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
        "$program" --batch --jobs 2 --output "$work/out" "$work/in/small" "$work/in/large" >"$work/report" || status=$?
    local time
    time=$(elapsed "$start")
    if [[ $status -ne 0 ]]; then
        echo "the batch failed with exit status $status:" >&2
        tail -n 5 "$work/report" >&2
        exit 1
    fi
    [[ $(ls "$work/out" | wc -l) -eq ${#files[@]} ]] || { echo "the batch left $(ls "$work/out" | wc -l) files" >&2; exit 1; }
    echo "$time"
}

# One untimed pass of each warms the file cache and the loader.
reference >/dev/null
batch >/dev/null
ref_times=()
batch_times=()
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
        ref_times+=("$(reference)")
        batch_times+=("$(batch)")
    else
        batch_times+=("$(batch)")
        ref_times+=("$(reference)")
    fi
    echo "round $round: reference ${ref_times[-1]} s, batch ${batch_times[-1]} s"
done
ref=$(median "${ref_times[@]}")
bat=$(median "${batch_times[@]}")
echo "files: ${#files[@]} (200 small, 5 large), jobs: 2"
echo "reference (cp + xargs -P2 -n1 optipng): median $ref s, min $(printf '%s\n' "${ref_times[@]}" | sort -g | head -1) s"
echo "batch (tamberlow --batch --jobs 2): median $bat s, min $(printf '%s\n' "${batch_times[@]}" | sort -g | head -1) s"
echo "batch ratio: $(awk -v a="$bat" -v b="$ref" 'BEGIN { printf "%.3f", a / b }')"
