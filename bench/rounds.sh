# shellcheck shell=bash
# Sourced by the benchmarks that time tools against each other (bench/compression.sh,
# bench/apng.sh): the machine's load, and the rounds in which every tool runs once.

# print_load WHEN: "load WHEN: " and the load averages over 1, 5 and 15 minutes.
print_load() { echo "load $1: $(cut -d' ' -f1-3 /proc/loadavg)"; }

# for_rounds ROUNDS CALLBACK TOOL...: calls CALLBACK TOOL for each tool, ROUNDS times, the
# order reversed every other round so that no tool always runs first or after the same one.
for_rounds() {
    local rounds=$1 callback=$2 round i
    shift 2
    local tools=("$@")
    for ((round = 0; round < rounds; round++)); do
        if ((round % 2)); then
            for ((i = ${#tools[@]} - 1; i >= 0; i--)); do "$callback" "${tools[i]}"; done
        else
            for ((i = 0; i < ${#tools[@]}; i++)); do "$callback" "${tools[i]}"; done
        fi
    done
}

# timed FILE LABEL COMMAND...: runs COMMAND and appends "LABEL WALL USER SYSTEM" (seconds) to
# FILE. The CPU seconds count every process the command waited for, its children's children
# included, as xargs and the batch's workers are.
timed() {
    local file=$1 label=$2
    shift 2
    /usr/bin/time -q -f "$label %e %U %S" -a -o "$file" "$@"
}
