#!/usr/bin/env bash
# The whole save path against ImageMagick, in one run: 20 photos of 4000 x 3000 made into one
# looping GIF at 320 x 240 and at 1280 x 720, by `animora` (decode with DCT scaling, stretch,
# octree palette with the system colours, Stucki dithering, LZW) and by
#   convert -delay 100 -loop 0 -resize WxH! *.jpg out.gif
# Prints the wall-clock times and their ratio, the output sizes, and the PSNR of each output's
# first frame against the first photo resized by ImageMagick to the same size.
# Usage: bench/save_bench.sh [path/to/animora]   (build first: cmake --build build)
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/animora}")
work=${ANIMORA_BENCH_DIR:-build/bench-save}
mkdir -p "$work/photos"

# The photos are made once and kept: smooth gradients, large shapes and noise like real
# photographs, each shifted differently, written as quality-90 JPEG.
if [ "$(ls "$work/photos" | wc -l)" -lt 20 ]; then
    echo "making 20 photos of 4000 x 3000 in $work/photos (once)"
    [ -f "$work/base.jpg" ] || convert -size 1000x750 plasma:fractal -blur 0x2 -resize 4000x3000! \
        -attenuate 0.3 +noise Gaussian -quality 90 "$work/base.jpg"
    for i in $(seq -w 1 20); do
        convert "$work/base.jpg" -roll +$((10#$i * 150))+$((10#$i * 90)) -quality 90 "$work/photos/photo$i.jpg"
    done
fi

seconds() { local start end; start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N); awk "BEGIN { print ($end - $start) / 1e9 }"; }
psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 | cut -d' ' -f1 || true; }

printf "%-10s %10s %10s %7s %12s %12s %10s %10s\n" size animora_s magick_s ratio animora_B magick_B psnr_ours psnr_magick
for size in 320x240 1280x720; do
    w=${size%x*} h=${size#*x}
    ours="$work/animora-$size.gif" theirs="$work/magick-$size.gif" ref="$work/reference-$size.png"
    t_ours=$(seconds "$program" --width "$w" --height "$h" --speed 4 --caption "" --output "$ours" "$work"/photos/*.jpg)
    t_theirs=$(seconds convert -delay 100 -loop 0 -resize "${w}x${h}!" "$work"/photos/*.jpg "$theirs")
    convert "$work/photos/photo01.jpg" -resize "${w}x${h}!" "$ref"
    convert "$ours[0]" "$work/ours-first.png"
    convert "$theirs[0]" "$work/theirs-first.png"
    printf "%-10s %10.2f %10.2f %7.2f %12d %12d %10s %10s\n" "$size" "$t_ours" "$t_theirs" \
        "$(awk "BEGIN { print $t_ours / $t_theirs }")" "$(stat -c %s "$ours")" "$(stat -c %s "$theirs")" \
        "$(psnr "$work/ours-first.png" "$ref")" "$(psnr "$work/theirs-first.png" "$ref")"
done
echo "ratio = animora time / ImageMagick time (below 1: animora is faster)"
