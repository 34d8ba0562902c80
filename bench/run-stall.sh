#!/usr/bin/env bash
# How long the window goes without handling events when a run starts over a
# 100,000-entry list (window shown, offscreen platform). Last line: "run stall: N ms".
#
#   BUILD_DIR  build folder (default: build)
#   ENTRIES    list length (default: 100000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
cmake --build "$build" --target run_stall tamberlow >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/runtime"
chmod 700 "$work/runtime"
optimiser=$build/optipng
[[ -x $optimiser ]] || optimiser=$(command -v optipng)
ln -s "$optimiser" "$work/program/optipng"

QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime "$build/bench/run_stall" "$work/program" "$work/files" \
    "${ENTRIES:-100000}"
