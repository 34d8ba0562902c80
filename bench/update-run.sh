#!/usr/bin/env bash
# Times an incremental batch: a first --update run over a tree of 20,000 small PNGs (100
# folders of 200), then a second one over the same, unchanged tree, which has nothing to
# do. The last line is "update ratio: R", the second run's time divided by the first's
# (goal: at most 0.05).
#
#   BUILD_DIR  build folder (default: build)
#   FILES      files in the tree, a multiple of 100 (default: 20000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
files=${FILES:-20000}
cmake --build "$build" --target tamberlow >/dev/null
program=$build/tamberlow

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out" "$work/home"
# One interpreter writes every folder.
python3 - "$root/bench/make-pngs.py" "$work/tree" $((files / 100)) <<'PY'
import os, runpy, sys
make_pngs = runpy.run_path(sys.argv[1])
for k in range(100):
    folder = os.path.join(sys.argv[2], "f%d" % k)
    os.makedirs(folder)
    make_pngs["main"](["make-pngs.py", folder, "p", sys.argv[3], "8", "8"])
PY

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

batch() {
    local start status=0
    start=$(now)
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
        "$program" --batch --update --json-lines --output "$work/out" "$work/tree" >"$work/report" || status=$?
    local time
    time=$(elapsed "$start")
    if [[ $status -ne 0 ]]; then
        echo "the batch failed with exit status $status" >&2
        grep -v '"status":"reduced"\|"status":"skipped"' "$work/report" | head -n 5 >&2
        exit 1
    fi
    echo "$time $(grep -c '"status":"reduced"' "$work/report") $(grep -c '"status":"skipped"' "$work/report")"
}

read -r first first_reduced first_skipped < <(batch)
read -r second second_reduced second_skipped < <(batch)
echo "files: $files in 100 folders, jobs: one per core ($(nproc))"
echo "first run: $first s ($first_reduced reduced, $first_skipped skipped)"
echo "second run: $second s ($second_reduced reduced, $second_skipped skipped)"
[[ $second_reduced -eq 0 && $second_skipped -eq $files ]] || { echo "the second run was not all up to date" >&2; exit 1; }
echo "update ratio: $(awk -v a="$second" -v b="$first" 'BEGIN { printf "%.4f", a / b }')"
