#!/usr/bin/env bash
# Peak memory of the PNG engine on large images, against the decoded image: bench/engine_file
# (the engine on one file, then the exact check of its output) under /usr/bin/time -v, at
# each level, on three generated images:
#
#   wide     24 megapixels, 16-bit RGB: smooth gradients over noisy low bytes, as a photograph
#   rgba     12 megapixels, 8-bit RGBA: shapes and soft edges over a transparent ground
#   palette  12 megapixels, 8-bit palette of 200 colours: flat areas and strokes, as a drawing
#
# The decoded image is width x height x channels x bytes per sample, a palette counted as
# its colours (three channels, four with transparency). Prints, for each image and level,
# the peak resident memory, its ratio to the decoded image and whether it is within 4 times.
#
# Then an animation, 1,000 frames of 320 x 240 (ffmpeg's testsrc2, as APNG), at levels 2
# and 4: its peak beside the canvas (width x height x 4 bytes, one composed frame) and the
# file's size, the engine holding the file's bytes and its output's, and at most a few
# canvases besides.
#
#   BUILD_DIR  build folder (default: build)
#   LEVELS     engine levels (default: 1 2 3 4)
#   IMAGES     which images (default: wide rgba palette animation)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
levels=(${LEVELS:-1 2 3 4})
images=(${IMAGES:-wide rgba palette animation})
cmake --build "$build" --target engine_file >/dev/null
[[ " ${images[*]} " != *" animation "* ]] || "$root/scripts/install-missing.sh" "the animation's maker" ffmpeg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Rows are made from a few precomputed patterns with bytes.translate and random bytes, so
# that 24 megapixels take seconds in plain Python. Prints the decoded size.
make_image() {
    python3 - "$1" "$2" <<'EOF'
import random, struct, sys, zlib

kind, path = sys.argv[1:]
rng = random.Random(7)

def chunk(name, data):
    return struct.pack(">I", len(data)) + name + data + struct.pack(">I", zlib.crc32(name + data))

def shift(n):
    return bytes((v + n) & 255 for v in range(256))

extra = b""
if kind == "wide":
    w, h, depth, colour, channels = 6000, 4000, 16, 2, 3
    base = bytes((x // 3 * 3 // 47 + x % 3 * 40) & 255 for x in range(w * 3))
    low = bytes(v & 0x1F for v in range(256))
    def row(y):
        r = bytearray(w * 6)
        r[0::2] = base.translate(shift(y // 31))
        r[1::2] = rng.randbytes(w * 3).translate(low)
        return r
elif kind == "rgba":
    w, h, depth, colour, channels = 4000, 3000, 8, 6, 4
    def alpha(x, y):
        dx, dy = x % 400 - 200, y % 300 - 150
        return max(0, min(255, 40000 - dx * dx - dy * dy) // 40)
    patterns = [bytes(v for x in range(w) for v in ((x + k) & 255, (x // 3 + 2 * k) & 255, k * 5 & 255,
                                                     alpha(x, k * 5)))
                for k in range(60)]
    def row(y):
        return patterns[y % 300 // 5]
else:
    w, h, depth, colour, channels = 4000, 3000, 8, 3, 3
    extra = chunk(b"PLTE", bytes(rng.randrange(256) for _ in range(600)))
    patterns = [bytes((x // 50 * 7 + k * 13 + (x * k) % 11 // 9) % 200 for x in range(w)) for k in range(40)]
    def row(y):
        return patterns[(y // 40 * 3 + y % 7) % 40]

stream = zlib.compressobj(1)
data = [stream.compress(b"\0" + bytes(row(y))) for y in range(h)]
data.append(stream.flush())
header = struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0)
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", b"".join(data))
            + chunk(b"IEND", b""))
print(w * h * channels * depth // 8)
EOF
}

# peak LEVEL FILE: the engine's peak resident memory on FILE, in bytes.
peak() {
    /usr/bin/time -v "$build/bench/engine_file" "$1" "$2" "$work/out.png" \
        >"$work/engine.txt" 2>"$work/time.txt" || { cat "$work/engine.txt" "$work/time.txt" >&2; exit 1; }
    awk -F': ' '/Maximum resident set size/ {print $2 * 1024}' "$work/time.txt"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
stills=()
for image in "${images[@]}"; do [[ $image = animation ]] || stills+=("$image"); done
((${#stills[@]} == 0)) || printf "%-8s %5s %12s %12s %7s %s\n" image level "decoded MB" "peak MB" ratio "within 4x"
for image in "${stills[@]}"; do
    decoded=$(make_image "$image" "$work/$image.png")
    for level in "${levels[@]}"; do
        p=$(peak "$level" "$work/$image.png")
        awk -v i="$image" -v l="$level" -v d="$decoded" -v p="$p" 'BEGIN {
            printf "%-8s %5d %12.1f %12.1f %7.2f %s\n", i, l, d / 1e6, p / 1e6, p / d, p <= 4 * d ? "yes" : "NO" }'
    done
done

if [[ " ${images[*]} " = *" animation "* ]]; then
    animation=$work/animation.png
    ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=s=320x240:rate=25 -frames:v 1000 \
        -pix_fmt rgb24 -plays 0 -f apng "$animation"
    canvas=$((320 * 240 * 4))
    printf "%-12s %5s %10s %9s %9s\n" animation level "canvas MB" "file MB" "peak MB"
    for level in 2 4; do
        p=$(peak "$level" "$animation")
        awk -v l="$level" -v c="$canvas" -v f="$(stat -c %s "$animation")" -v p="$p" 'BEGIN {
            printf "%-12s %5d %10.2f %9.1f %9.1f\n", "1000 frames", l, c / 1e6, f / 1e6, p / 1e6 }'
    done
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
