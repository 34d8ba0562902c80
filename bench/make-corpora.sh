#!/usr/bin/env bash
# Makes the benchmarks' corpora of PNGs in FOLDER (bench/compression.sh describes them):
#   FOLDER/small/real       real PNGs that Debian packages ship, from 2 KB
#   FOLDER/small/generated  a few generated kinds, kept small
#   FOLDER/large/real       every distinct PNG of 300 KB or more of the packages below
# Installs the packages the files come from, when missing.
#
#     make-corpora.sh FOLDER
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$1

packages=(tango-icon-theme oxygen-icon-theme gnome-icon-theme mate-icon-theme gimp-help-en desktop-base
          frozen-bubble-data pingus-data freeciv-data python3)
"$root/scripts/install-missing.sh" "the corpus's packages" "${packages[@]}"

mkdir -p "$out/small/real" "$out/small/generated" "$out/large/real"

# Small, real files: an even spread over each source's sorted list of PNGs of 2 KB or more
# (and under 200 KB), then every PNG of 200 KB or more from the manual, the artwork and the
# documentation. Large: every PNG of 300 KB or more of the game packages, the manual, the
# artwork and the plymouth themes, each content once. Symbolic links are left out so no
# file counts twice.
python3 - "$out/small/real" "$out/large/real" <<'EOF'
import hashlib, os, shutil, subprocess, sys

def pngs_in(paths, low, high=None):
    found = []
    for path in paths:
        if path.endswith(".png") and os.path.isfile(path) and not os.path.islink(path):
            size = os.path.getsize(path)
            if size >= low and (high is None or size < high):
                found.append(path)
    return sorted(found)

def walk(root):
    return [os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names]

def pngs(root, low, high=None):
    return pngs_in(walk(root), low, high)

def package_pngs(package, low):
    listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True).stdout
    return pngs_in(listing.splitlines(), low)

def spread(paths, count):
    return paths if len(paths) <= count else [paths[i * len(paths) // count] for i in range(count)]

small_folder, large_folder = sys.argv[1:]
small, large = 2 * 1024, 200 * 1024
chosen = []
for root, count in [("/usr/share/icons/oxygen", 80), ("/usr/share/icons/gnome", 50), ("/usr/share/icons/mate", 50),
                    ("/usr/share/icons/Tango", 20), ("/usr/share/gimp/2.0/help", 90), ("/usr/share/desktop-base", 10)]:
    chosen += spread(pngs(root, small, large), count)
for root in ["/usr/share/gimp/2.0/help", "/usr/share/desktop-base", "/usr/share/doc"]:
    chosen += pngs(root, large)
for i, path in enumerate(chosen):
    shutil.copy(path, os.path.join(small_folder, f"{i:03}.png"))

huge = 300 * 1024
candidates = []
for package in ["frozen-bubble-data", "pingus-data", "freeciv-data"]:
    candidates += package_pngs(package, huge)
for root in ["/usr/share/gimp/2.0/help", "/usr/share/desktop-base", "/usr/share/plymouth/themes"]:
    candidates += pngs(root, huge)
seen = set()
for path in candidates:
    with open(path, "rb") as file:
        digest = hashlib.sha256(file.read()).digest()
    if digest not in seen:
        seen.add(digest)
        shutil.copy(path, os.path.join(large_folder, f"{len(seen) - 1:02}-{os.path.basename(path)}"))
EOF
# Generated kinds, kept small beside the real files so that they do not decide the figure.
gen=$root/bench/make-pngs.py
"$gen" "$out/small/generated" screenshot 3 640 400 screenshot
"$gen" "$out/small/generated" art 3 192 192 palette-art
"$gen" "$out/small/generated" wide 2 96 96 wide
"$gen" "$out/small/generated" grey-alpha 3 128 128 grey-alpha
