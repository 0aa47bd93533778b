#!/usr/bin/env bash
# The best path of two builds side by side, for speed work that must not change a byte: both
# programs make the GIF of every set of the quality benchmark (bench/quality_bench.sh makes the
# inputs), the GIFs are compared byte for byte, and then the two programs run in turn, several
# times, so that a busy machine slows both alike. Prints the median wall-clock and CPU times
# (perf stat's task-clock, all threads) in milliseconds, the ratios new / old, and whether the
# bytes agree.
#
# Usage: nice -n 5 bench/quality_ab.sh OLD_PROGRAM NEW_PROGRAM [RUNS] [SET:WxH ...]
#   RUNS defaults to 5; the sets default to all six of the quality benchmark.
#   QUALITY    the --quality to compare (default best)
#   ANIMORA_BENCH_DIR  where quality_bench.sh left its inputs (default build/bench-quality)
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2") runs=${3:-5}
cd "$(dirname "$0")/.."
shift $(( $# < 3 ? $# : 3 ))
work=${ANIMORA_BENCH_DIR:-build/bench-quality}
quality=${QUALITY:-best}
cases=${*:-photos:320x180 photos:448x252 renders:1280x720 renders:320x180 gradient:640x360 flat:640x360}
command -v perf >/dev/null || { echo "perf is needed for the CPU times"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs one program; sets wall (ms) and cpu (ms).
measure() {
    local start end
    start=$(date +%s%N)
    perf stat -x, -e task-clock -o "$out/stat" -- "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    wall=$(( (end - start) / 1000000 ))
    cpu=$(awk -F, '/task-clock/ { printf "%d", $1 }' "$out/stat")
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

printf "%-9s %-9s %8s %8s %6s %8s %8s %6s  %s\n" set size wall_old wall_new ratio cpu_old cpu_new ratio bytes
for item in $cases; do
    set=${item%:*} size=${item#*:}
    w=${size%x*} h=${size#*x}
    [ -d "$work/$set" ] || { echo "$set: no pictures in $work (run bench/quality_bench.sh first)"; continue; }
    sources=("$work/$set"/*)
    arguments=(--width "$w" --height "$h" --caption "" --quality "$quality" --output)
    "$old" "${arguments[@]}" "$out/old.gif" "${sources[@]}" >/dev/null 2>&1
    "$new" "${arguments[@]}" "$out/new.gif" "${sources[@]}" >/dev/null 2>&1
    bytes=same
    cmp -s "$out/old.gif" "$out/new.gif" || bytes=DIFFER
    : >"$out/times"
    for _ in $(seq "$runs"); do
        measure "$old" "${arguments[@]}" "$out/old.gif" "${sources[@]}"
        echo "old $wall $cpu" >>"$out/times"
        measure "$new" "${arguments[@]}" "$out/new.gif" "${sources[@]}"
        echo "new $wall $cpu" >>"$out/times"
    done
    wo=$(awk '$1 == "old" { print $2 }' "$out/times" | median)
    wn=$(awk '$1 == "new" { print $2 }' "$out/times" | median)
    co=$(awk '$1 == "old" { print $3 }' "$out/times" | median)
    cn=$(awk '$1 == "new" { print $3 }' "$out/times" | median)
    printf "%-9s %-9s %8s %8s %6s %8s %8s %6s  %s\n" "$set" "$size" "$wo" "$wn" "$(ratio "$wn" "$wo")" \
        "$co" "$cn" "$(ratio "$cn" "$co")" "$bytes"
done
