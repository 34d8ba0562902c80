#!/usr/bin/env bash
# Builds the Debian package from the build folder into a temporary folder and checks it:
# lintian finds no error and no warning (an accepted warning belongs in the package's
# lintian overrides, with its reason), the documents are where Debian looks for them,
# the changelog speaks of the package's version, and the optimiser link leads to the
# system's optimiser once installed.
#
# Usage: package.sh BUILD_DIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tamberlow-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in cpack lintian dpkg-deb dpkg-parsechangelog; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
    || fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(find "$work" -maxdepth 1 -name 'tamberlow_*.deb')
[ -n "$deb" ] || fail "cpack made no tamberlow package: $(cat "$work/cpack.log")"

lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 \
    || fail "lintian: $(grep -v 'running with root privileges' "$work/lintian.txt")"

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/share/doc/tamberlow/copyright usr/share/doc/tamberlow/changelog.gz \
    usr/share/man/man1/tamberlow.1.gz usr/share/bash-completion/completions/tamberlow; do
    [ -s "$root/$f" ] || fail "the package has no /$f"
done
zcat "$root/usr/share/doc/tamberlow/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version) || fail "the changelog does not parse"
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] \
    || fail "the changelog's latest entry is $changelog_version, the package is $(dpkg-deb -f "$deb" Version)"

[ -x "$root/usr/lib/tamberlow/tamberlow-engine" ] || fail "the package has no engine worker /usr/lib/tamberlow/tamberlow-engine"
link=$(readlink "$root/usr/lib/tamberlow/optipng") || fail "the package's program folder has no optipng link"
[ "$(realpath -m "/usr/lib/tamberlow/$link")" = "$(realpath /usr/bin/optipng)" ] \
    || fail "the package's optipng link ($link) does not lead to /usr/bin/optipng once installed"
echo "package: all checks passed"
