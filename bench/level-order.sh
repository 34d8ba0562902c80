#!/usr/bin/env bash
# Whether every level of the PNG engine makes each file no larger than the level below it
# does, over the benchmarks' corpora (bench/make-corpora.sh), and what each level costs:
# bench/engine_file (the engine with one thread, then the exact check of its output) on
# every file at every level, JOBS processes at a time.
#
# Prints each level's bytes after and CPU seconds (user and system, summed over the files),
# then every file on which a level is larger than the level below, and exits 1 if there is
# any, or if an output failed its check.
#
#   BUILD_DIR  build folder (default: build)
#   LEVELS     engine levels, in order (default: 1 2 3 4)
#   CORPORA    which corpora (default: small; also large)
#   JOBS       files at a time (default: 2)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
levels=(${LEVELS:-1 2 3 4})
corpora=(${CORPORA:-small})
jobs=${JOBS:-2}
cmake --build "$build" --target engine_file >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/bench/make-corpora.sh" "$work/corpora"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# One line a run: the corpus's folder, the level and the file; the results, one line a run:
# the same, the size after and the CPU seconds, or FAILED and what engine_file said.
for c in "${corpora[@]}"; do
    for level in "${levels[@]}"; do
        (cd "$work/corpora/$c" && find . -name '*.png' | sort) | sed "s|^|$work/corpora/$c $level |"
    done
done >"$work/runs"
xargs -P "$jobs" -L 1 sh -c '
    out=$(mktemp -d)
    if said=$(/usr/bin/time -f "%U %S" -o "$out/time" "$0" "$2" "$1/$3" "$out/out.png" 2>&1); then
        echo "$1 $2 $3 $(echo "$said" | cut -d" " -f2) $(awk "{print \$1 + \$2}" "$out/time")"
    else
        echo "FAILED $1 $2 $3: $said"
    fi
    rm -rf "$out"' "$build/bench/engine_file" <"$work/runs" >"$work/results"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work/results" "$work/corpora" "${levels[*]}" <<'EOF'
import collections, os, sys

results, corpora, levels = sys.argv[1], sys.argv[2], [int(l) for l in sys.argv[3].split()]
size = {}
seconds = collections.Counter()
failed = []
for line in open(results):
    if line.startswith("FAILED"):
        failed.append(line.strip())
        continue
    folder, level, rel, after, cpu = line.split()
    corpus = os.path.basename(folder)
    size[corpus, rel, int(level)] = int(after)
    seconds[corpus, int(level)] += float(cpu)

status = 0
for corpus in sorted({c for c, _, _ in size}):
    files = sorted({rel for c, rel, _ in size if c == corpus})
    before = sum(os.path.getsize(os.path.join(corpora, corpus, rel)) for rel in files)
    print(f"corpus {corpus}: {len(files)} files, {before} bytes")
    print(f"{'level':>5} {'bytes after':>12} {'saving':>8} {'CPU s':>9}")
    for level in levels:
        after = sum(size.get((corpus, rel, level), 0) for rel in files)
        print(f"{level:>5} {after:>12} {100 * (1 - after / before):>7.2f}% {seconds[corpus, level]:>9.1f}")
    for lower, higher in zip(levels, levels[1:]):
        for rel in files:
            a, b = size.get((corpus, rel, lower)), size.get((corpus, rel, higher))
            if a is not None and b is not None and b > a:
                print(f"LARGER: {corpus}/{rel}: level {higher} {b} bytes, level {lower} {a}")
                status = 1
for line in failed:
    print(line)
    status = 1
sys.exit(status)
EOF
