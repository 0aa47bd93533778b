#!/usr/bin/env bash
# The window's memory beside the command line's, in one run: the same pictures saved at the same
# size by `animora --output` and by the main window's save button (bench_window, the window on
# the offscreen platform with its dialogs answered), and by the window's output preview and its
# slideshow. For each: wall time, peak resident memory and the ratio of the window's peak to the
# command line's (the goal: at most 1.5). The saved files must be byte-identical, and so must the
# bytes the output preview plays; the script stops otherwise.
#
# Usage: bench/window_bench.sh [build folder]   (default build-bench; configure it with
#        -DANIMORA_BENCH=ON and build the targets animora and bench_window)
# Environment:
#   ANIMORA_BENCH_DIR    where photos and outputs go (default build/bench-window; photos are kept)
#   ANIMORA_BENCH_COUNT  pictures (default 200: ten photos, twenty times each, as links)
#   ANIMORA_BENCH_SIZE   photo and output size (default 2400x1600)
#   ANIMORA_BENCH_WINDOW another bench_window (say, built against main) to measure beside ours
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-bench}")
work=${ANIMORA_BENCH_DIR:-build/bench-window}
count=${ANIMORA_BENCH_COUNT:-200}
size=${ANIMORA_BENCH_SIZE:-2400x1600}
other=${ANIMORA_BENCH_WINDOW:-}
w=${size%x*} h=${size#*x}
magick=$(command -v /usr/bin/convert || command -v convert)
mkdir -p "$work/photos" "$work/many"

# Ten photos made once (smooth gradients, large shapes and noise, each shifted), then `count`
# links to them in turn.
if [ "$(find "$work/photos" -name "photo*-$size.jpg" | wc -l)" -lt 10 ]; then
    echo "making 10 photos of $w x $h (once)"
    "$magick" -size "$((w / 4))x$((h / 4))" plasma:fractal -blur 0x2 -resize "${size}!" -attenuate 0.3 \
        +noise Gaussian -quality 90 "$work/photos/base-$size.jpg"
    for i in $(seq -w 1 10); do
        "$magick" "$work/photos/base-$size.jpg" -roll +$((10#$i * w / 9))+$((10#$i * h / 7)) -quality 90 \
            "$work/photos/photo$i-$size.jpg"
    done
fi
rm -f "$work/many"/*.jpg
for i in $(seq -w 1 "$count"); do
    ln -s "../photos/photo$(printf %02d $(((10#$i - 1) % 10 + 1)))-$size.jpg" "$work/many/picture$i.jpg"
done
pictures=("$work/many"/picture*.jpg)

# measure NAME COMMAND...: leaves "wall_s peak_MB" of one run in $NAME.
measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
        echo "failed: $*" | cut -c1-200 >&2
        tail -3 "$work/stderr.txt" >&2
        exit 1
    }
    printf -v "$name" '%s' "$(tail -1 "$work/time.txt" | awk '{ printf "%.1f %.0f", $1, $2 / 1024 }')"
}
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

echo "$count pictures of $w x $h saved at $w x $h"
measure cli "$build/animora" --width "$w" --height "$h" --output "$work/cli.gif" "${pictures[@]}"
measure save "$build/bench/bench_window" save "$work/window.gif" "$w" "$h" "${pictures[@]}"
cmp "$work/cli.gif" "$work/window.gif" || { echo "the window's save wrote other bytes" >&2; exit 1; }
measure preview "$build/bench/bench_window" preview "$work/preview.gif" "$w" "$h" "${pictures[@]}"
cmp "$work/cli.gif" "$work/preview.gif" || { echo "the output preview played other bytes" >&2; exit 1; }
measure slideshow "$build/bench/bench_window" slideshow - "$w" "$h" "${pictures[@]}"
read -r cw cm <<<"$cli"
printf "%-36s %8s %9s %12s\n" run wall_s peak_MB "peak/cli"
printf "%-36s %8s %9s %12s\n" "command line (animora --output)" "$cw" "$cm" "1.00"
row() { # label "wall peak"
    local tw tm
    read -r tw tm <<<"$2"
    printf "%-36s %8s %9s %12s\n" "$1" "$tw" "$tm" "$(ratio "$tm" "$cm")"
}
row "window: save" "$save"
row "window: output preview" "$preview"
row "window: slideshow (preparation)" "$slideshow"
if [ -n "$other" ]; then
    measure old "$other" save "$work/other.gif" "$w" "$h" "${pictures[@]}"
    row "window: save, ANIMORA_BENCH_WINDOW" "$old"
fi
echo "goal: the window's save at most 1.5 x the command line's peak; files identical: yes"
