#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks what the desktop sees:
# the program folder, the launcher, a valid desktop entry and metainfo, the icons; what
# the shell sees: a stripped program, a manual page and a bash completion that know every
# option the program's --help prints; then reduces a sample through the installed
# launcher without a display.
#
# Usage: run.sh BUILD_DIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tamberlow-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

completion_library=/usr/share/bash-completion/bash_completion
[ -f "$completion_library" ] || fail "bash-completion is not installed (scripts/install-deps.sh installs it)"
for tool in desktop-file-validate appstreamcli readelf; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

cmake --install "$build" --prefix "$prefix" >/dev/null

folder=$prefix/lib/tamberlow
for f in tamberlow HAND-M.CUR drag.ico Samples/logo.png; do
    [ -e "$folder/$f" ] || fail "the program folder has no $f"
done
[ -f "$folder/tamberlow-engine" ] && [ -x "$folder/tamberlow-engine" ] \
    || fail "the program folder has no engine worker tamberlow-engine"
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

symbols() { readelf -S --wide "$1" | grep -c -E ' \.(symtab|debug_info) ' || true; }
for program in tamberlow tamberlow-engine; do
    [ "$(symbols "$folder/$program")" -eq 0 ] || fail "the installed $program is not stripped"
done
# Whoever runs the install script can still keep the symbols.
keep=$prefix/unstripped
cmake -DCMAKE_INSTALL_PREFIX="$keep" -DCMAKE_INSTALL_DO_STRIP=0 -P "$build/cmake_install.cmake" >/dev/null
[ "$(symbols "$keep/lib/tamberlow/tamberlow")" -gt 0 ] \
    || fail "CMAKE_INSTALL_DO_STRIP=0 still installs a stripped program"

for f in doc/tamberlow/copyright doc/tamberlow/changelog.gz man/man1/tamberlow.1.gz \
    bash-completion/completions/tamberlow; do
    [ -s "$prefix/share/$f" ] || fail "no share/$f"
done
# The tags of the manual page's OPTIONS list, the lines after each .TP.
manual_options=$(zcat "$prefix/share/man/man1/tamberlow.1.gz" | sed 's/\\-/-/g' \
    | awk '/^\.SH/ { inside = ($2 == "OPTIONS") } inside && /^\.TP/ { getline; print }') \
    || fail "the manual page is not gzip data"
completion=$prefix/share/bash-completion/completions/tamberlow

# Candidates the completion offers for a command line typed up to its end.
complete_line() {
    (cd "$prefix/typing" && bash -c '
        source "$0"; source "$1"
        COMP_LINE=$2; COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _tamberlow tamberlow "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' "$completion_library" "$completion" "$1")
}
mkdir -p "$prefix/typing/photos" && touch "$prefix/typing/a.png" "$prefix/typing/notes.txt"

# Every option --help prints has an entry in the manual page's OPTIONS, and the completion
# offers exactly the long ones, so an option added without its documentation fails here.
# --help names the options two spaces in; their descriptions wrap further in.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/tamberlow" --help) || fail "tamberlow --help failed"
options=$(sed -n '/^Options:/,/^$/p' <<<"$help" | grep -E '^  -' | sed -E 's/^  //; s/  .*//' \
    | tr ', ' '\n\n' | grep -E '^--?[[:alnum:]]' | sort -u)
[ -n "$options" ] || fail "no options found in --help: $help"
for option in $options; do
    grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" <<<"$manual_options" \
        || fail "the manual page's OPTIONS do not describe $option"
done
[ "$(complete_line 'tamberlow --')" = "$(grep -E '^--' <<<"$options")" ] \
    || fail "the completion's options differ from --help's: $(complete_line 'tamberlow --' | tr '\n' ' ')"

# Option values and paths: a folder for --output, PNG files and folders unless another
# extension is asked for.
expect_completion() {
    [ "$(complete_line "$1" | tr '\n' ' ')" = "$2" ] \
        || fail "completing '$1' offers '$(complete_line "$1" | tr '\n' ' ')', not '$2'"
}
expect_completion 'tamberlow --batch --ou' '--output '
expect_completion 'tamberlow --batch -o ' 'photos '
expect_completion 'tamberlow ' 'a.png photos '
expect_completion 'tamberlow --batch -e txt ' 'a.png notes.txt photos '

mkdir "$prefix/out"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$prefix" XDG_CONFIG_HOME="$prefix/.config" \
    "$prefix/bin/tamberlow" --batch --output "$prefix/out" "$folder/Samples/logo.png" >"$prefix/report.txt" \
    || fail "the installed launcher's batch failed: $(cat "$prefix/report.txt")"
[ -s "$prefix/out/logo_reduced.png" ] || fail "the installed launcher's batch left no logo_reduced.png"
[ "$(stat -c %s "$prefix/out/logo_reduced.png")" -lt "$(stat -c %s "$folder/Samples/logo.png")" ] \
    || fail "the installed launcher's batch did not make the sample smaller"
echo "install: all checks passed"
