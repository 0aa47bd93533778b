#!/usr/bin/env bash
# The whole save path against its peers, in one run: our command line (decode with DCT scaling,
# stretch, octree palette with the system colours, Stucki dithering, LZW) beside
#   ImageMagick   convert -delay 100 -loop 0 -resize WxH! PICTURES... out.gif (where that exceeds
#                 its resource limits, as for 20 big photos, each picture resized as it is read)
#   gifski        (when installed, e.g. npm install --prefix /work/tools-npm gifski) from PNG
#                 copies of the pictures made beforehand (it reads no JPEG); it keeps the aspect
#                 ratio, so its frames may be smaller than WxH
#   ffmpeg        (when installed) two passes: palettegen, then paletteuse
# on 10 photos of 1280 x 720 into 1280 x 720 and into 640 x 480, and on 20 photos of 6000 x 4000
# into 320 x 213. For every program: wall time, CPU time (user + system), peak resident memory,
# output size, the PSNR of the first frame against the first photo resized by ImageMagick, and
# our figures as ratios of theirs (below 1: we are faster or smaller). Then our peak memory for
# 10 and for 200 pictures, which should be about the same.
#
# Usage: bench/save_bench.sh [path/to/animora]   (build first: cmake --build build --target animora)
# Environment:
#   ANIMORA_BENCH_DIR        where photos and outputs go (default build/bench-save; photos are kept)
#   ANIMORA_BENCH_REFERENCE  another animora build (say, of main): its output for every case must
#                            be byte-identical to ours, checked before anything is timed
#   ANIMORA_BENCH_RUNS       runs per program and case; the fastest counts (default 1)
#   GIFSKI, FFMPEG           the peers' programs (default: gifski on the PATH or in
#                            /work/tools-npm/node_modules/gifski/bin/debian, ffmpeg on the PATH)
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/animora}")
work=${ANIMORA_BENCH_DIR:-build/bench-save}
runs=${ANIMORA_BENCH_RUNS:-1}
reference=${ANIMORA_BENCH_REFERENCE:-}
magick=$(command -v /usr/bin/convert || command -v convert)
gifski=${GIFSKI:-$(command -v gifski || ls /work/tools-npm/node_modules/gifski/bin/debian/gifski 2>/dev/null || true)}
ffmpeg=${FFMPEG:-$(command -v ffmpeg || true)}
mkdir -p "$work/small" "$work/large" "$work/many"

# The photos are made once and kept: smooth gradients, large shapes and noise like real
# photographs, each shifted differently, written as quality-90 JPEG.
make_photos() { # folder count size
    local folder=$1 count=$2 size=$3 w=${3%x*} h=${3#*x}
    [ "$(find "$folder" -name 'photo*.jpg' | wc -l)" -ge "$count" ] && return
    echo "making $count photos of $w x $h in $folder (once)"
    [ -f "$folder/base.jpg" ] || "$magick" -size "$((w / 4))x$((h / 4))" plasma:fractal -blur 0x2 -resize "${size}!" \
        -attenuate 0.3 +noise Gaussian -quality 90 "$folder/base.jpg"
    for i in $(seq -w 1 "$count"); do
        "$magick" "$folder/base.jpg" -roll +$((10#$i * w / 9))+$((10#$i * h / 7)) -quality 90 "$folder/photo$i.jpg"
    done
}
make_photos "$work/small" 10 1280x720
make_photos "$work/large" 20 6000x4000
# 200 pictures: the 10 small photos twenty times over, as links.
if [ "$(find "$work/many" -name '*.jpg' | wc -l)" -lt 200 ]; then
    for i in $(seq -w 1 200); do
        ln -sf "../small/photo$(printf %02d $(((10#$i - 1) % 10 + 1))).jpg" "$work/many/picture$i.jpg"
    done
fi
# gifski reads PNG only: copies made once, not timed.
if [ -n "$gifski" ]; then
    for folder in small large; do
        for photo in "$work/$folder"/photo*.jpg; do
            [ -f "${photo%.jpg}.png" ] || "$magick" "$photo" "${photo%.jpg}.png"
        done
    done
fi

# measure NAME COMMAND...: runs the command $runs times and leaves the fastest run's
# "wall_s cpu_s peak_MB" in $NAME.
measure() {
    local name=$1 best="" line
    shift
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
            echo "failed: ${*:0:3} ..." >&2
            tail -2 "$work/stderr.txt" >&2
            line="nan nan nan"
            printf -v "$name" '%s' "$line"
            return
        }
        line=$(tail -1 "$work/time.txt" | awk '{ printf "%.2f %.2f %.1f", $1, $2 + $3, $4 / 1024 }')
        if [ -z "$best" ] || awk "BEGIN { exit !(${line%% *} < ${best%% *}) }"; then best=$line; fi
    done
    printf -v "$name" '%s' "$best"
}
psnr() { "$magick" "$1[0]" "$work/first.png" && compare -metric PSNR "$work/first.png" "$2" null: 2>&1 | cut -d' ' -f1 || true; }
ratio() { awk "BEGIN { if ($2 + 0 > 0) printf \"%.3f\", $1 / $2; else print \"-\" }"; }

cases=("10 small 1280x720" "10 small 640x480" "20 large 320x213")

if [ -n "$reference" ]; then
    echo "checking that $program writes the same bytes as $reference"
    for c in "${cases[@]}"; do
        read -r _ folder size <<<"$c"
        for quality in standard best; do
            "$program" --width "${size%x*}" --height "${size#*x}" --quality "$quality" --output "$work/ours.gif" \
                "$work/$folder"/photo*.jpg >/dev/null 2>&1
            "$reference" --width "${size%x*}" --height "${size#*x}" --quality "$quality" --output "$work/reference.gif" \
                "$work/$folder"/photo*.jpg >/dev/null 2>&1
            cmp "$work/ours.gif" "$work/reference.gif" || { echo "different output: $folder $size $quality" >&2; exit 1; }
        done
    done
fi

printf "%-22s %-8s %8s %8s %9s %10s %7s %10s %10s %10s\n" case program wall_s cpu_s peak_MB bytes psnr \
    wall_ratio cpu_ratio peak_ratio
for c in "${cases[@]}"; do
    read -r count folder size <<<"$c"
    w=${size%x*} h=${size#*x}
    label="$count x $(identify -format '%wx%h' "$work/$folder/photo01.jpg") > $size"
    ref="$work/reference-$size.png"
    "$magick" "$work/$folder/photo01.jpg" -resize "${size}!" "$ref"
    jpgs=("$work/$folder"/photo*.jpg)
    out="$work/animora-$size.gif"
    measure ours "$program" --width "$w" --height "$h" --output "$out" "${jpgs[@]}"
    read -r ow oc om <<<"$ours"
    printf "%-22s %-8s %8s %8s %9s %10s %7s\n" "$label" animora "$ow" "$oc" "$om" "$(stat -c %s "$out")" "$(psnr "$out" "$ref")"
    row() { # name output "wall cpu peak"
        local tw tc tm
        read -r tw tc tm <<<"$3"
        printf "%-22s %-8s %8s %8s %9s %10s %7s %10s %10s %10s\n" "" "$1" "$tw" "$tc" "$tm" \
            "$(stat -c %s "$2" 2>/dev/null || echo -)" "$(psnr "$2" "$ref")" \
            "$(ratio "$ow" "$tw")" "$(ratio "$oc" "$tc")" "$(ratio "$om" "$tm")"
    }
    peer() { # name output command...
        local name=$1 output=$2 theirs
        shift 2
        measure theirs "$@"
        row "$name" "$output" "$theirs"
    }
    measure theirs "$magick" -delay 100 -loop 0 -resize "${size}!" "${jpgs[@]}" "$work/magick-$size.gif" 2>/dev/null
    if [[ $theirs == nan* ]]; then
        # Beyond ImageMagick's resource limits (it holds every picture at full size before
        # resizing): each picture resized as it is read instead, marked with a star.
        peer "magick*" "$work/magick-$size.gif" "$magick" -delay 100 -loop 0 "${jpgs[@]/%/[${size}!]}" "$work/magick-$size.gif"
    else
        row magick "$work/magick-$size.gif" "$theirs"
    fi
    if [ -n "$gifski" ]; then
        peer gifski "$work/gifski-$size.gif" "$gifski" --quiet --fps 1 --width "$w" --height "$h" \
            -o "$work/gifski-$size.gif" "$work/$folder"/photo*.png
    fi
    if [ -n "$ffmpeg" ]; then
        scale="scale=$w:$h:flags=bicubic"
        peer ffmpeg "$work/ffmpeg-$size.gif" bash -c '"$1" -v error -y -framerate 1 -i "$2/photo%02d.jpg" -vf "$3,palettegen" "$4/palette.png" &&
            "$1" -v error -y -framerate 1 -i "$2/photo%02d.jpg" -i "$4/palette.png" -lavfi "$3[x];[x][1:v]paletteuse" -loop 0 "$5"' \
            _ "$ffmpeg" "$work/$folder" "$scale" "$work" "$work/ffmpeg-$size.gif"
    fi
done
echo "ratios: animora / the program (below 1: animora takes less)"
echo "magick*: the exact command exceeds ImageMagick's resource limits; run with each picture resized as read (FILE[WxH!])"

echo
printf "%-34s %9s %9s\n" "animora, photos of 1280 x 720 into" "peak_MB" "ratio"
for size in 640x480 1280x720; do
    measure ten "$program" --width "${size%x*}" --height "${size#*x}" --output "$work/ten.gif" "$work"/many/picture00[1-9].jpg "$work"/many/picture010.jpg
    measure many "$program" --width "${size%x*}" --height "${size#*x}" --output "$work/many.gif" "$work"/many/picture*.jpg
    read -r _ _ tm <<<"$ten"
    read -r _ _ mm <<<"$many"
    printf "%-34s %9s\n" "  $size, 10 pictures" "$tm"
    printf "%-34s %9s %9s\n" "  $size, 200 pictures" "$mm" "$(ratio "$mm" "$tm")"
done
echo "ratio: the peak for 200 pictures / the peak for 10"

echo
printf "%-34s %9s %9s %9s\n" "peak MB, photos of 1280 x 720 into" "standard" "best" "best/std"
for size in 640x480 1280x720; do
    for pictures in 10 200; do
        if [ "$pictures" = 10 ]; then list=("$work"/many/picture00[1-9].jpg "$work"/many/picture010.jpg); else list=("$work"/many/picture*.jpg); fi
        measure standardrun "$program" --width "${size%x*}" --height "${size#*x}" --output "$work/std.gif" "${list[@]}"
        measure bestrun "$program" --quality best --width "${size%x*}" --height "${size#*x}" --output "$work/best.gif" "${list[@]}"
        read -r _ _ sm <<<"$standardrun"
        read -r _ _ bm <<<"$bestrun"
        printf "%-34s %9s %9s %9s\n" "  $size, $pictures pictures" "$sm" "$bm" "$(ratio "$bm" "$sm")"
    done
done
echo "best/std: the best quality's peak memory over the standard quality's (goal: at most 1.5)"
