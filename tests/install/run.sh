#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks what the desktop sees:
# the program folder, the launcher, a valid desktop entry and metainfo, the icons; then
# reduces a sample through the installed launcher without a display.
#
# Usage: run.sh BUILD_DIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tamberlow-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

cmake --install "$build" --prefix "$prefix" >/dev/null

folder=$prefix/lib/tamberlow
for f in tamberlow HAND-M.CUR drag.ico Samples/logo.png; do
    [ -e "$folder/$f" ] || fail "the program folder has no $f"
done
[ -L "$folder/optipng" ] && [ -x "$folder/optipng" ] || fail "optipng in the program folder is not a link to an optimiser"
[ "$(realpath "$prefix/bin/tamberlow")" = "$(realpath "$folder/tamberlow")" ] \
    || fail "bin/tamberlow does not lead to the program folder's tamberlow"

entry=$prefix/share/applications/org.tamberlow.Tamberlow.desktop
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx 'Exec=tamberlow %F' "$entry" || fail "the desktop entry does not start tamberlow with the files"
grep -qx 'MimeType=image/png;' "$entry" || fail "the desktop entry does not offer to open PNG files"
appstreamcli validate --no-net "$prefix/share/metainfo/org.tamberlow.Tamberlow.metainfo.xml" >/dev/null \
    || fail "the metainfo does not validate"
for size in 16 32 48 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/org.tamberlow.Tamberlow.png
    [ -f "$icon" ] || fail "no ${size}x${size} icon"
done

mkdir "$prefix/out"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$prefix" XDG_CONFIG_HOME="$prefix/.config" \
    "$prefix/bin/tamberlow" --batch --output "$prefix/out" "$folder/Samples/logo.png" >"$prefix/report.txt" \
    || fail "the installed launcher's batch failed: $(cat "$prefix/report.txt")"
[ -s "$prefix/out/logo_reduced.png" ] || fail "the installed launcher's batch left no logo_reduced.png"
[ "$(stat -c %s "$prefix/out/logo_reduced.png")" -lt "$(stat -c %s "$folder/Samples/logo.png")" ] \
    || fail "the installed launcher's batch did not make the sample smaller"
echo "install: all checks passed"
