#!/usr/bin/env bash
# Runs each fuzzer named for FUZZ_SECONDS (default 60), one after the other on one core,
# from the PngSuite, the hand-made animations and the files of earlier finds (or the
# folders in FUZZ_SEEDS). New inputs go to FUZZ_DIR/corpus, crashes to FUZZ_DIR/artifacts
# and each run's output to FUZZ_DIR/logs. Exits non-zero if any finds something; the rest
# still run.
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${FUZZ_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}

seeds=()
for d in ${FUZZ_SEEDS:-tests/data/pngsuite tests/data/fuzz-animations tests/data/fuzz-finds tests/data/fuzz-regressions}; do
    [ -d "$d" ] && seeds+=("$d")
done

found=()
for name in "$@"; do
    corpus=$dir/corpus/$name
    artifacts=$dir/artifacts/$name
    log=$dir/logs/$name.log
    mkdir -p "$corpus" "$artifacts" "$dir/logs"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
        -artifact_prefix="$artifacts/" -print_final_stats=1)
    # The deflater starts from nothing: PNG files are no better seeds for it than any
    # bytes, and zopfli on each would take much of a short run.
    from=()
    if [ "$name" != fuzz_deflate ]; then
        options+=(-dict=fuzz/png.dict)
        from=("${seeds[@]}")
    fi
    if "$dir/fuzz/$name" "${options[@]}" "$corpus" "${from[@]}" >"$log" 2>&1; then
        status=ok
    else
        status="FOUND SOMETHING (see $log and $artifacts)"
        found+=("$name")
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "$name: ${runs:-?} runs in ${seconds} s: $status"
done
[ ${#found[@]} -eq 0 ]
