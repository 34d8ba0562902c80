#!/usr/bin/env bash
# Installs what building, running and testing Tamberlow needs on Debian 12.
# Only missing packages are installed; run as root (or with sudo available).
set -euo pipefail

packages=(
    cmake ninja-build g++ make
    qt6-base-dev qt6-base-dev-tools libgl-dev
    optipng
    apngdis
    pkg-config libdeflate-dev libzopfli-dev libspng-dev libpng-dev zlib1g-dev
    clang libclang-rt-14-dev clang-format clang-tidy
    fonts-liberation2
    xvfb xauth xdotool x11-utils imagemagick openbox
    python3 python3-yaml python3-pil parallel tesseract-ocr tesseract-ocr-eng
    slurm-wlm munge
    desktop-file-utils appstream
    dpkg-dev lintian bash-completion
)

"$(dirname "$0")/install-missing.sh" "what Tamberlow needs" "${packages[@]}"
