#!/usr/bin/env bash
# The PNG engine's time on images of one megapixel in three shapes: square (1000 x 1000),
# one column (1 x 1,000,000) and one row (1,000,000 x 1). The engine's work should grow
# with the pixels, not with the rows: every shape should take about as long as the square.
# bench/engine_file (the engine on one file, then the exact check of its output) runs each
# image at each level; the images are 8-bit grey, a ramp with a little noise, as a scan or
# a plot might be.
#
# Prints, for each image and level, the CPU seconds (user and system), the sizes before
# and after, and the time against the square's at that level.
#
#   BUILD_DIR  build folder (default: build)
#   LEVELS     engine levels (default: 1 2 3 4)
#   SHAPES     which shapes, as WIDTHxHEIGHT (default: 1000x1000 1x1000000 1000000x1)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
levels=(${LEVELS:-1 2 3 4})
shapes=(${SHAPES:-1000x1000 1x1000000 1000000x1})
cmake --build "$build" --target engine_file >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The pixels are the same sequence whatever the shape, so only the shape differs.
make_image() {
    python3 - "$1" "$2" "$3" <<'EOF'
import random, struct, sys, zlib

w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(7)

def chunk(name, data):
    return struct.pack(">I", len(data)) + name + data + struct.pack(">I", zlib.crc32(name + data))

pixels = bytearray((i // 997 + i % 13 // 12) & 255 for i in range(w * h))
for i in rng.sample(range(w * h), w * h // 200):
    pixels[i] = rng.randrange(256)
rows = bytearray()
for y in range(h):
    rows += b"\0" + pixels[y * w:(y + 1) * w]
header = struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 1))
            + chunk(b"IEND", b""))
EOF
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-12s %5s %10s %10s %10s %12s\n" image level seconds before after "x square"
declare -A square
status=0
for shape in "${shapes[@]}"; do
    make_image "${shape%x*}" "${shape#*x}" "$work/image.png"
    for level in "${levels[@]}"; do
        if ! /usr/bin/time -f "%U %S" -o "$work/time.txt" "$build/bench/engine_file" "$level" "$work/image.png" \
            "$work/out.png" >"$work/engine.txt" 2>"$work/error.txt"; then
            echo "$shape at level $level failed: $(cat "$work/engine.txt" "$work/error.txt")" >&2
            status=1
            continue
        fi
        seconds=$(awk '{printf "%.2f", $1 + $2}' "$work/time.txt")
        [ "$shape" = 1000x1000 ] && square[$level]=$seconds
        ratio=$(awk -v s="$seconds" -v q="${square[$level]:-}" 'BEGIN { if (q > 0) printf "%.1f", s / q; else print "-" }')
        read -r before after _ <"$work/engine.txt"
        printf "%-12s %5d %10s %10s %10s %12s\n" "$shape" "$level" "$seconds" "$before" "$after" "$ratio"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
