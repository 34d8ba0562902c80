#!/usr/bin/env bash
# clang-tidy with the project's .clang-tidy over the sources of the program, the fuzzers
# and the benchmarks in a configured build folder (its compile_commands.json, which also
# takes in their headers); any finding fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build = /* ]] || build=$root/$build
jobs=${JOBS:-$(nproc)}

[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }
# Only the project's own files, not the sources the build generates.
escaped=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|/]/\\&/g')
set +e
run-clang-tidy -quiet -p "$build" -j "$jobs" "^$escaped/(src|fuzz|bench)/.*\.(cpp|c)$" >"$build/tidy.log" 2>&1
status=$?
set -e
# clang-tidy's chatter left out: what remains are the findings.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter=|^clang-tidy-14 |^Running clang-tidy|^$' "$build/tidy.log" || true
[ $status -eq 0 ] && echo "clang-tidy: no findings"
exit $status
