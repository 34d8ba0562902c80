#!/usr/bin/env bash
# Makes the animation benchmark's corpus of animated PNGs in FOLDER (bench/apng.sh times the
# tools on it), from Debian packages alone, a few of each kind:
#   rec-*     real programs (xclock, ico, top and a scrolling listing in xterm) recorded
#             under Xvfb by ffmpeg's x11grab, a few seconds each
#   gif-*     GIFs made by ffmpeg's palettegen and paletteuse, then turned into APNG
#   src-*     ffmpeg's generated sources (testsrc2, mandelbrot, life, cellauto, smptebars)
#   sprite-*  sprites assembled by apngasm from the frames of frozen-bubble's penguins,
#             pingus's traps and creatures, the icon themes' spinners and frames made here
# as RGB, RGBA, grey, grey with alpha and palette images. Every source is fixed (sizes,
# durations, seeds); only the recordings vary a little from run to run. Nothing is kept
# outside FOLDER: the frames and GIFs made on the way go to FOLDER/.work, removed at the end.
# Prints one line a file: name, frames, bytes.
# Installs the tools and the packages the frames come from, when missing.
#
#     make-apng-corpus.sh FOLDER
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$1

packages=(ffmpeg apngasm xvfb x11-apps xterm procps frozen-bubble-data pingus-data gnome-icon-theme
          oxygen-icon-theme)
"$root/scripts/install-missing.sh" "the animation corpus's tools and packages" "${packages[@]}"

mkdir -p "$out"
work=$out/.work
rm -rf "$work"
mkdir -p "$work"
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
# ffmpeg's APNG, played forever, into the last argument; the frame rate sets the delays.
apng() { ff "${@:1:$#-1}" -plays 0 -f apng "${!#}"; }

# --- Recordings: a private X server, each program alone in its top left corner.
Xvfb -displayfd 3 -screen 0 640x400x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=:$(cat "$work/display")

# record NAME WIDTH HEIGHT FPS SECONDS PIXEL_FORMAT COMMAND...
record() {
    local name=$1 width=$2 height=$3 fps=$4 seconds=$5 format=$6
    shift 6
    DISPLAY=$display "$@" >/dev/null 2>&1 &
    local app=$!
    sleep 1.5
    apng -f x11grab -draw_mouse 0 -framerate "$fps" -video_size "${width}x$height" -i "$display+0,0" \
        -t "$seconds" -pix_fmt "$format" "$out/$name.png"
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
}
record rec-xclock 200 200 4 5 rgb24 xclock -update 1 -geometry 200x200+0+0
record rec-ico 320 240 10 4 gray ico -geometry 320x240+0+0 -faces
record rec-top 640 400 4 6 rgb24 xterm -geometry 100x28+0+0 -e top -d 0.5
record rec-listing 640 400 5 4 gray xterm -geometry 100x28+0+0 -e sh -c \
    'find /usr/share/doc -name copyright | sort | while read -r f; do echo "$f"; sleep 0.02; done'
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
xvfb=""

# --- GIFs: one palette for the whole clip, then back from GIF to APNG.
# gif NAME SOURCE SECONDS PALETTEUSE_OPTIONS [COLOUR_FILTER]
gif() {
    local name=$1 source=$2 seconds=$3 use=$4 colour=${5:-null}
    ff -f lavfi -t "$seconds" -i "$source" \
        -lavfi "$colour,split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=$use" \
        "$work/$name.gif"
    apng -i "$work/$name.gif" "$out/$name.png"
}
gif gif-mandelbrot "mandelbrot=s=240x180:rate=10" 4 "dither=sierra2_4a"
gif gif-testsrc "testsrc2=s=320x240:rate=15" 3 "dither=bayer:bayer_scale=3"
# Dead cells made transparent: a GIF with a transparent colour.
gif gif-cells "cellauto=s=256x192:rule=110:seed=3:rate=12" 4 "alpha_threshold=128" \
    "format=rgba,colorkey=black:0.1:0"

# --- ffmpeg's sources, straight to APNG in each pixel format.
apng -f lavfi -t 3 -i "testsrc2=s=320x240:rate=25" -pix_fmt rgb24 "$out/src-testsrc.png"
apng -f lavfi -t 2 -i "mandelbrot=s=400x300:rate=10" -pix_fmt rgb24 "$out/src-mandelbrot.png"
apng -f lavfi -t 4 -i "life=s=320x240:mold=12:seed=11:ratio=0.2:rate=10:life_color=#E0E0E0:death_color=#400000" \
    -pix_fmt gray "$out/src-life-grey.png"
# Grey with alpha: the automaton's dead cells transparent, with soft edges.
apng -f lavfi -t 4 -i "cellauto=s=320x200:rule=30:seed=5:rate=10" \
    -vf "format=rgba,colorkey=black:0.2:0.4" -pix_fmt ya8 "$out/src-cells-grey-alpha.png"
# RGBA: the test pattern with its green made see-through, edges blended.
apng -f lavfi -t 3 -i "testsrc2=s=256x192:rate=20" -vf "format=rgba,colorkey=0x00FF00:0.3:0.3" \
    -pix_fmt rgba "$out/src-testsrc-alpha.png"
# Palette: colour bars with a box that stops half way, so that the last frames repeat.
apng -f lavfi -t 4 -i "smptebars=s=320x240:rate=10" -f lavfi -i "color=c=white:s=60x60" \
    -filter_complex "[0][1]overlay=x='min(t,2)*100':y=90:shortest=1,split[a][b];[a]palettegen[p];[b][p]paletteuse=dither=none" \
    -pix_fmt pal8 "$out/src-bars-palette.png"
apng -f lavfi -t 3 -i "mandelbrot=s=320x240:rate=8:end_scale=0.05" \
    -vf "split[a][b];[a]palettegen=max_colors=200[p];[b][p]paletteuse=dither=floyd_steinberg" \
    -pix_fmt pal8 "$out/src-mandelbrot-palette.png"

# --- Sprites by apngasm (DELAY_NUM DELAY_DEN give each frame's delay).
frozen=/usr/share/games/frozen-bubble/gfx
apngasm "$out/sprite-penguin-win.png" "$frozen"/pinguins/win_p1_0*.png 1 25 >/dev/null
apngasm "$out/sprite-penguin-lose.png" "$frozen"/pinguins/loose_rp2_0*.png 1 25 >/dev/null
apngasm "$out/sprite-penguin-pause.png" "$frozen"/pause_00*.png 1 12 >/dev/null
# Strips of frames side by side (pingus) and one above the other (oxygen's spinner).
pingus=/usr/share/games/pingus/data/images
apngasm "$out/sprite-pingus-hammer.png" "$pingus/traps/hammer.png" 1 16 -hs13 >/dev/null
apngasm "$out/sprite-pingus-bomber.png" "$pingus/pingus/player0/bomber.png" 1 16 -hs16 >/dev/null
apngasm "$out/sprite-spinner-oxygen.png" /usr/share/icons/oxygen/base/48x48/animations/process-working-kde.png \
    1 15 -vs15 >/dev/null
# A grid of frames (gnome's spinner, 8 by 4), cut apart by ffmpeg. Its first is the idle
# picture: the default image, left out of the animation (-f).
mkdir "$work/spinner"
ff -i /usr/share/icons/gnome/48x48/animations/process-working.png -vf untile=8x4 "$work/spinner/%02d.png"
apngasm "$out/sprite-spinner-gnome.png" "$work"/spinner/*.png 1 30 -f >/dev/null
# Frames made here: a soft translucent disc crossing a transparent ground.
mkdir "$work/disc"
ff -f lavfi -t 2 -i "color=c=black@0:s=160x120:rate=20,format=rgba" \
    -vf "geq=r='255*X/W':g='128':b='255-255*X/W':a='clip(255-8*hypot(X-W*T/2,Y-H/2)+120,0,255)'" \
    "$work/disc/%02d.png"
apngasm "$out/sprite-disc-alpha.png" "$work"/disc/*.png 1 20 >/dev/null

for file in "$out"/*.png; do
    frames=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$file")
    echo "$(basename "$file") $frames frames $(stat -c %s "$file") bytes"
done
