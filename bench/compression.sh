#!/usr/bin/env bash
# How much the PNG engine saves, and how fast, against optipng with no options (what the
# window runs) and zopflipng with its defaults, on a corpus of real PNGs that Debian
# packages ship plus a few generated kinds. Every tool runs over the same files with two
# jobs, in alternating rounds (the order reversed each round). optipng and the engine's
# levels run as the program's batch (--optipng, --level N), which checks each output for
# the same pixels and every ancillary chunk kept; none may be larger than its source.
#
# Its setup installs the packages the corpus comes from (icon themes, the GIMP manual,
# Debian's artwork) and zopfli, when missing; the test setup does not need them.
#
# Prints, for each tool, the saving (bytes saved / source bytes) and the median wall
# time; then the real files' saving alone; the last two lines are
#   level 2: saving S %, time ratio R     (R = level 2's median time / optipng's)
#   level 4: saving S %
#
#   BUILD_DIR  build folder (default: build)
#   ROUNDS     timed rounds (default: 2)
#   LEVELS     engine levels to time (default: 1 2 3 4)
#   ZOPFLIPNG  0 to leave zopflipng out (default: 1)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
rounds=${ROUNDS:-2}
levels=(${LEVELS:-1 2 3 4})
with_zopflipng=${ZOPFLIPNG:-1}
jobs=2

packages=(optipng zopfli tango-icon-theme oxygen-icon-theme gnome-icon-theme mate-icon-theme gimp-help-en
          desktop-base python3)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing the corpus's packages: ${missing[*]}" >&2
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
cmake --build "$build" --target tamberlow >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$work/corpus
mkdir -p "$corpus/real" "$corpus/generated"

# Real files: an even spread over each source's sorted list of PNGs of 2 KB or more (and
# under 200 KB), then every PNG of 200 KB or more from the manual, the artwork and the
# documentation. Symbolic links are left out so no file counts twice.
python3 - "$corpus/real" <<'EOF'
import os, shutil, sys

def pngs(root, low, high=None):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if name.endswith(".png") and not os.path.islink(path):
                size = os.path.getsize(path)
                if size >= low and (high is None or size < high):
                    found.append(path)
    return sorted(found)

def spread(paths, count):
    return paths if len(paths) <= count else [paths[i * len(paths) // count] for i in range(count)]

small, large = 2 * 1024, 200 * 1024
chosen = []
for root, count in [("/usr/share/icons/oxygen", 80), ("/usr/share/icons/gnome", 50), ("/usr/share/icons/mate", 50),
                    ("/usr/share/icons/Tango", 20), ("/usr/share/gimp/2.0/help", 90), ("/usr/share/desktop-base", 10)]:
    chosen += spread(pngs(root, small, large), count)
for root in ["/usr/share/gimp/2.0/help", "/usr/share/desktop-base", "/usr/share/doc"]:
    chosen += pngs(root, large)
for i, path in enumerate(chosen):
    shutil.copy(path, os.path.join(sys.argv[1], f"{i:03}.png"))
EOF
# Generated kinds, kept small beside the real files so that they do not decide the figure.
gen=$root/bench/make-pngs.py
"$gen" "$corpus/generated" screenshot 3 640 400 screenshot
"$gen" "$corpus/generated" art 3 192 192 palette-art
"$gen" "$corpus/generated" wide 2 96 96 wide
"$gen" "$corpus/generated" grey-alpha 3 128 128 grey-alpha

real_count=$(find "$corpus/real" -name '*.png' | wc -l)
large_count=$(find "$corpus/real" -name '*.png' -size +199k | wc -l)
echo "corpus: $real_count real PNGs ($large_count of 200 KB or more), $(find "$corpus/generated" -name '*.png' | wc -l) generated, $(du -sb "$corpus" | cut -f1) bytes"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# One tool over the whole corpus into an output folder of the same shape. Each runs
# $jobs files at a time; a tool that makes no file leaves the source as its output.
run_tool() {
    local tool=$1 out=$2
    rm -rf "$out"
    mkdir -p "$out/real" "$out/generated"
    case $tool in
    optipng)
        # The program's batch with the program folder's optipng, as the window runs it.
        "$build/tamberlow" --batch --optipng --jobs $jobs --json --output "$out" "$corpus" >"$work/report-$tool.json" \
            || true ;;
    zopflipng)
        (cd "$corpus" && find . -name '*.png' -print0 | xargs -0 -P$jobs -I{} zopflipng -y -q {} "$out/{}" >/dev/null) || true ;;
    level*)
        # The batch checks every output itself (same pixels, every ancillary chunk) and
        # reports a file that fails.
        "$build/tamberlow" --batch --level "${tool#level}" --jobs $jobs --json --output "$out" "$corpus" \
            >"$work/report-$tool.json" || true ;;
    esac
}

tools=(optipng)
for l in "${levels[@]}"; do tools+=("level$l"); done
[ "$with_zopflipng" = 1 ] && command -v zopflipng >/dev/null && tools+=(zopflipng)

now() { date +%s%N; }
declare -A times
for ((round = 0; round < rounds; round++)); do
    order=("${tools[@]}")
    if ((round % 2)); then
        order=()
        for ((i = ${#tools[@]} - 1; i >= 0; i--)); do order+=("${tools[i]}"); done
    fi
    for tool in "${order[@]}"; do
        start=$(now)
        run_tool "$tool" "$work/out-$tool"
        times[$tool]+="$(( ($(now) - start) / 1000000 )) "
    done
done

# The program's batch names an output <base>_reduced.png in the source's mirrored folder;
# zopflipng's keeps the source's name.
output_of='def output_of(out, rel):
    reduced = os.path.join(out, os.path.splitext(rel)[0] + "_reduced.png")
    return reduced if os.path.exists(reduced) else os.path.join(out, rel)'

# Saving of a tool's outputs over a set of sources; a missing output counts as the source.
saving() {
    python3 - "$corpus" "$1" "$2" <<EOF
import os, sys
$output_of
corpus, out, part = sys.argv[1:]
before = after = 0
for folder, _, names in os.walk(os.path.join(corpus, part)):
    for name in names:
        source = os.path.join(folder, name)
        result = output_of(out, os.path.relpath(source, corpus))
        size = os.path.getsize(source)
        before += size
        after += os.path.getsize(result) if os.path.exists(result) else size
print(f"{100 * (1 - after / before):.1f}")
EOF
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {m = NR % 2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; printf "%.1f", m/1000}'; }

# Over every level's last round: outputs larger than their sources, and the files the batch
# reported as failed (an output that fails its check is one), by reason.
engine_outputs() {
    python3 - "$corpus" "$work" "$@" <<EOF
import collections, json, os, sys
$output_of
corpus, work, tools = sys.argv[1], sys.argv[2], sys.argv[3:]
made = larger = 0
failed = collections.Counter()
for tool in tools:
    for folder, _, names in os.walk(corpus):
        for name in names:
            source = os.path.join(folder, name)
            result = output_of(os.path.join(work, "out-" + tool), os.path.relpath(source, corpus))
            if os.path.exists(result):
                made += 1
                larger += os.path.getsize(result) > os.path.getsize(source)
    with open(os.path.join(work, "report-" + tool + ".json")) as report:
        for file in json.load(report)["files"]:
            if file["reason_code"]:
                failed[file["reason_code"]] += 1
reasons = ", ".join(f"{code} {n}" for code, n in sorted(failed.items())) or "none"
print(f"engine outputs: {made} made, failed: {reasons}, larger than the source: {larger}")
EOF
}

level_tools=()
for tool in "${tools[@]}"; do [[ $tool == level* ]] && level_tools+=("$tool"); done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-10s %8s %10s %s\n" tool saving "median s" "rounds (s)"
for tool in "${tools[@]}"; do
    printf "%-10s %6s %% %10s %s\n" "$tool" "$(saving "$work/out-$tool" .)" "$(median "${times[$tool]}")" "${times[$tool]}"
done
for tool in "${tools[@]}"; do
    echo "real files only, $tool: saving $(saving "$work/out-$tool" real) %"
done
[ ${#level_tools[@]} -gt 0 ] && engine_outputs "${level_tools[@]}"

l2=$(median "${times[level2]:-0}")
opt=$(median "${times[optipng]}")
ratio=$(awk -v a="$l2" -v b="$opt" 'BEGIN {printf "%.2f", a / b}')
echo "level 2: saving $(saving "$work/out-level2" .) %, time ratio $ratio"
echo "level 4: saving $(saving "$work/out-level4" .) %"
