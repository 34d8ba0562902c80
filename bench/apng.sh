#!/usr/bin/env bash
# How much the engine saves on animated PNGs, and how fast, against apngopt: the corpus of
# bench/make-apng-corpus.sh (recordings, GIFs, ffmpeg's sources and sprites), built afresh
# in a temporary folder. Each tool runs with two jobs, in alternating rounds (the order
# reversed each round):
#   apngopt   with its defaults, one process a file (apngopt IN OUT), two at a time; an
#             output larger than its source counts as it is, a missing one as the source
#   level N   tamberlow --batch --jobs 2 --level N, into a folder of its own
# Each is timed whole, wall and CPU seconds (user and system, its children included).
#
# Then every output of the last round is read a second time by apngdis, which writes each
# composed frame and its delay, beside its source's: the default image, the number of plays
# and the frames shown, after merging equal consecutive frames and adding their delays,
# must be the same, every sample compared (bench/apng-exact.py). apngopt's outputs are read
# too, for the table.
#
# Prints the corpus, each file's size after each tool, then a table: saving (bytes saved /
# source bytes), median wall and CPU seconds, files larger than their source and outputs
# not exact; then the goals, each "met" or "NOT met" with its figures:
#   level 2: saving >= apngopt's, CPU seconds <= 0.5 x apngopt's
#   level 4: saving >= apngopt's + 3 points
#   every level: no output larger than its source
# Exits 1, saying which and why, when an output of the program is not exact.
#
# Installs apngopt, apngdis and python3-pil (with the corpus's packages) when missing.
#
#   BUILD_DIR  build folder (default: build)
#   ROUNDS     timed rounds (default: 2)
#   LEVELS     engine levels to time (default: 1 2 3 4)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/rounds.sh"
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
rounds=${ROUNDS:-2}
levels=(${LEVELS:-1 2 3 4})
jobs=2

# The second reading runs on Debian's python3, where python3-pil is.
"$root/scripts/install-missing.sh" "the animation tools" apngopt apngdis python3 python3-pil time
cmake --build "$build" --target tamberlow >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$work/corpus
echo "corpus:"
"$root/bench/make-apng-corpus.sh" "$corpus" | sed 's/^/  /'
echo "corpus: $(find "$corpus" -name '*.png' | wc -l) animated PNGs, $(du -sb "$corpus" | cut -f1) bytes"
mkdir "$work/home"

# One tool over the corpus into a fresh output folder, timed into $work/times. Each starts
# with nothing left to write from the one before.
time_tool() {
    local tool=$1 out=$work/out/$1
    rm -rf "$out" && mkdir -p "$out" && sync
    case $tool in
    apngopt)
        # apngopt takes an argument that starts with "/" for an option: the paths are given
        # relative to the work folder. It says what it does on its standard output.
        (cd "$work" && find corpus -name '*.png' -printf '%f\0' | sort -z \
            | timed times "$tool" xargs -0 -P$jobs -I{} apngopt corpus/{} "out/$tool/{}" >/dev/null) || true ;;
    level*)
        # Away from the user's settings and display, as a script runs it.
        timed "$work/times" "$tool" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
            HOME="$work/home" XDG_CONFIG_HOME="$work/home" "$build/tamberlow" --batch --jobs $jobs \
            --level "${tool#level}" --json --output "$out" "$corpus" >"$out.json" || true ;;
    esac
}

tools=(apngopt)
for l in "${levels[@]}"; do tools+=("level$l"); done
: >"$work/times"
print_load before
for_rounds "$rounds" time_tool "${tools[@]}"
print_load after

# Which output each tool made for each source, "TOOL<TAB>SOURCE<TAB>OUTPUT" (none: no line);
# the batch's report says where it wrote each.
python3 - "$work" "${tools[*]}" >"$work/outputs" <<'EOF'
import json, os, sys

work, tools = sys.argv[1], sys.argv[2].split()
corpus = os.path.join(work, "corpus")
for tool in tools:
    if tool == "apngopt":
        for name in sorted(os.listdir(corpus)):
            output = os.path.join(work, "out", tool, name)
            if os.path.isfile(output):
                print(f"{tool}\t{os.path.join(corpus, name)}\t{output}")
        continue
    report = os.path.join(work, "out", tool + ".json")
    if not os.path.isfile(report) or os.path.getsize(report) == 0:
        continue
    with open(report) as lines:
        for file in json.load(lines)["files"]:
            if file.get("output") and os.path.isfile(file["output"]):
                print(f"{tool}\t{file['source']}\t{file['output']}")
EOF
echo "reading every output again (apngdis)..."
mkdir "$work/scratch"
# It exits 1 when an output is not exact: the table below says which.
/usr/bin/python3 "$root/bench/apng-exact.py" "$work/outputs" "$work/exact" "$work/scratch" || touch "$work/exact"

# The files, the table and the goals, from the last round's outputs and every round's times.
python3 - "$work" "${tools[*]}" <<'EOF'
import collections, os, statistics, sys

work, tools = sys.argv[1], sys.argv[2].split()
corpus = os.path.join(work, "corpus")
names = sorted(os.listdir(corpus))
source_size = {name: os.path.getsize(os.path.join(corpus, name)) for name in names}
label = lambda tool: tool.replace("level", "level ")

output = {}
for line in open(os.path.join(work, "outputs")):
    tool, source, path = line.rstrip("\n").split("\t")
    output[tool, os.path.basename(source)] = path
verdict = {}
for line in open(os.path.join(work, "exact")):
    tool, source, text = line.rstrip("\n").split("\t")
    verdict[tool, os.path.basename(source)] = text

# A missing output counts as the source, which a user keeps.
def size(tool, name):
    path = output.get((tool, name))
    return os.path.getsize(path) if path else source_size[name]

wall, cpu = collections.defaultdict(list), collections.defaultdict(list)
for line in open(os.path.join(work, "times")):
    tool, elapsed, user, system = line.split()
    wall[tool].append(float(elapsed))
    cpu[tool].append(float(user) + float(system))

print()
print(f"{'file':<28}{'bytes':>10}" + "".join(f"{label(t):>10}" for t in tools))
for name in names:
    print(f"{name:<28}{source_size[name]:>10}" + "".join(f"{size(t, name):>10}" for t in tools))

before = sum(source_size.values())
saving = {t: 100 * (1 - sum(size(t, n) for n in names) / before) for t in tools}
larger = {t: [n for n in names if size(t, n) > source_size[n]] for t in tools}
missing = {t: [n for n in names if (t, n) not in output] for t in tools}
# An output the second reading left without a verdict is not taken for exact.
for key in output:
    verdict.setdefault(key, "NOT EXACT: not read again (the second reading stopped)")
inexact = {t: [n for n in names if verdict.get((t, n), "exact") != "exact"] for t in tools}
median = lambda values: statistics.median(values) if values else float("nan")

print()
print(f"{'tool':<10}{'saving':>9}{'wall s':>9}{'CPU s':>9}{'larger':>8}{'not exact':>11}{'no output':>11}"
      "   rounds, wall s")
for t in tools:
    print(f"{label(t):<10}{saving[t]:>7.2f} %{median(wall[t]):>9.1f}{median(cpu[t]):>9.1f}{len(larger[t]):>8}"
          f"{len(inexact[t]):>11}{len(missing[t]):>11}   " + " ".join(f"{s:.1f}" for s in wall[t]))
for t in tools:
    for n in inexact[t]:
        print(f"{label(t)}: {n}: {verdict[t, n]}")

print()
def goal(text, met, figures):
    print(f"{text}: {'met' if met else 'NOT met'} ({figures})")

base, base_cpu = saving["apngopt"], median(cpu["apngopt"])
if "level2" in tools:
    ratio = median(cpu["level2"]) / base_cpu if base_cpu else float("inf")
    goal("level 2: saving >= apngopt's, CPU s <= 0.5 x apngopt's",
         saving["level2"] >= base and ratio <= 0.5,
         f"saving {saving['level2']:.2f} % against {base:.2f} %, CPU {median(cpu['level2']):.1f} s against "
         f"{base_cpu:.1f} s, ratio {ratio:.2f}")
else:
    print("level 2: not run (LEVELS)")
if "level4" in tools:
    goal("level 4: saving >= apngopt's + 3 points", saving["level4"] >= base + 3,
         f"saving {saving['level4']:.2f} % against {base + 3:.2f} %")
else:
    print("level 4: not run (LEVELS)")
for t in tools[1:]:
    goal(f"{label(t)}: no output larger than its source", not larger[t],
         f"{len(larger[t])} larger" + (": " + ", ".join(larger[t]) if larger[t] else ""))

failed = [(t, n) for t in tools[1:] for n in inexact[t]]
if failed:
    print(f"\nFAILED: {len(failed)} of the program's outputs do not show what their sources show:", file=sys.stderr)
    for t, n in failed:
        print(f"  {label(t)}: {n}: {verdict[t, n]}", file=sys.stderr)
    sys.exit(1)
EOF
