#!/usr/bin/env bash
# Picture quality of the two save paths against peers, in one run: the same GIFs are made by
#   animora --quality standard      (octree palette with the system colours, Stucki dithering)
#   animora --quality best          (Lanczos resize, refined palette, damped dithering)
#   ImageMagick  convert -delay 100 -loop 0 -resize WxH! SOURCES out.gif           (its defaults)
#   ffmpeg two-pass  scale=W:H:flags=lanczos, palettegen=stats_mode=single, then
#                    paletteuse=new=1 (a palette for every frame, as the others have)
#   gifski       gifski --fps 1 --width W --height H (its defaults, quality 90)
# from six sets of pictures, all 16:9 so that no tool has to choose how to fit them:
#   photos     natural photographs (scikit-image's sample photos, cropped), JPEG quality 92
#   renders    smooth rendered wallpapers (cropped), JPEG quality 92
#   gradient   smooth gradients drawn here, BMP
#   flat       flat shapes and text drawn here, BMP
#   pattern    ten frames of ffmpeg's moving test pattern (testsrc2), PNG
#   pan        ten frames of a slow pan across a smooth render drawn here, PNG
# and prints for each set, size and tool the wall-clock time (the least of RUNS), the file size,
# the mean PSNR (RGB), SSIM (luma) and butteraugli distance of its frames, and the still-area
# shimmer (bench/still_shimmer.py), against the reference: every source
# decoded at full size and resized by ImageMagick with `-filter Lanczos -resize WxH!`. ffmpeg and
# gifski read lossless PNG copies of the sources (they read no BMP; gifski no JPEG); the copies
# are made beforehand.
# Missing peers are skipped with a message. First it prints the CPU time the program takes to
# start (--help), alone and with the Qt program that a caption or --lang needs.
#
# Usage: nice -n 5 bench/quality_bench.sh [path/to/animora] [path/to/bench_metrics]
#   PHOTO_DIR      folder with coffee.png, astronaut.png, ... (default: scikit-image's data)
#   WALLPAPER_DIR  folder with the wallpapers (default: /usr/share/backgrounds)
#   GIFSKI         the gifski program (default: gifski on PATH, else the npm package's binary
#                  in tools-npm beside the main checkout, found through git from any worktree)
#   SETS           the sets to run (default: "photos renders gradient flat pattern pan")
#   BUTTERAUGLI    0 leaves butteraugli out (its column shows -)
#   PYTHON         a Python with numpy and PIL for the shimmer (default: /usr/bin/python3)
#   RUNS           how many times each tool runs; the least time is printed (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/animora}")
metrics=$(realpath "${2:-build-bench/bench/bench_metrics}")
work=${ANIMORA_BENCH_DIR:-build/bench-quality}
photoDir=${PHOTO_DIR:-/usr/lib/python3/dist-packages/skimage/data}
wallDir=${WALLPAPER_DIR:-/usr/share/backgrounds}
# A worktree's common git folder is the main checkout's .git, whose parent holds tools-npm.
npmGifski=$(dirname "$(realpath "$(git rev-parse --git-common-dir 2>/dev/null || echo .git)")")/../tools-npm/node_modules/gifski/bin/debian/gifski
gifski=${GIFSKI:-$(command -v gifski || realpath -m "$npmGifski")}
sets=${SETS:-photos renders gradient flat pattern pan}
python=${PYTHON:-/usr/bin/python3}
shimmer=bench/still_shimmer.py
mkdir -p "$work"

have() { [ -x "$1" ] || command -v "$1" >/dev/null 2>&1; }
[ -x "$metrics" ] || { echo "build bench_metrics first (see bench/README.md)"; exit 1; }
have ffmpeg || echo "ffmpeg not found: its rows are skipped"
have butteraugli || echo "butteraugli not found (apt-get install butteraugli): its column is -"
"$python" -c 'import numpy, PIL' 2>/dev/null || echo "$python has no numpy or PIL (apt-get install python3-numpy python3-pil): the shimmer column is -"
have "$gifski" || echo "gifski not found ($gifski): its rows are skipped"

# ---- inputs, made once --------------------------------------------------------------------
crop169() { convert -quiet "$1" -gravity center -crop "$(identify -quiet -format '%w' "$1")x$(( $(identify -quiet -format '%w' "$1") * 9 / 16 ))+0+0" +repage "${@:2}"; }
if [ ! -d "$work/photos" ] && [ -d "$photoDir" ]; then
    mkdir -p "$work/photos"
    i=0
    for name in coffee astronaut chelsea motorcycle_left rocket hubble_deep_field; do
        for ext in png jpg; do
            [ -f "$photoDir/$name.$ext" ] || continue
            i=$((i + 1))
            crop169 "$photoDir/$name.$ext" -sampling-factor 2x2 -quality 92 "$work/photos/$(printf %02d $i)-$name.jpg"
        done
    done
fi
if [ ! -d "$work/renders" ] && [ -d "$wallDir" ]; then
    mkdir -p "$work/renders"
    i=0
    for name in calla fluent-color goldfish; do
        for ext in png jpg; do
            [ -f "$wallDir/$name.$ext" ] || continue
            i=$((i + 1))
            crop169 "$wallDir/$name.$ext" -sampling-factor 2x2 -quality 92 "$work/renders/$(printf %02d $i)-$name.jpg"
        done
    done
fi
if [ ! -d "$work/gradient" ]; then
    mkdir -p "$work/gradient"
    convert -size 1920x1080 gradient:'#10206a-#ff9a3c' -rotate 0 \
        \( -size 1920x1080 gradient:'#00000000-#40e0d0a0' -rotate 180 \) -compose over -composite \
        BMP3:"$work/gradient/01-linear.bmp"
    convert -size 1920x1080 radial-gradient:'#fff3c0-#5a1a7a' BMP3:"$work/gradient/02-radial.bmp"
fi
if [ ! -d "$work/flat" ]; then
    mkdir -p "$work/flat"
    for i in 1 2; do
        convert -size 1920x1080 xc:'#f4f1e8' \
            -fill '#1f6feb' -draw "rectangle $((100 * i)),120 $((700 + 100 * i)),620" \
            -fill '#e5534b' -draw "circle 1300,$((400 + 60 * i)) 1300,$((700 + 60 * i))" \
            -fill '#2da44e' -draw "polygon 200,1000 900,700 1600,1000" \
            -fill '#24292f' -font DejaVu-Sans -pointsize 96 -annotate +180+$((900 - 40 * i)) "Flat graphics $i" \
            BMP3:"$work/flat/0$i-flat.bmp"
    done
fi

# Two animations: ffmpeg's moving test pattern (small things moving over flat colour and still
# gradients), and a slow pan across a smooth render (gradients and a soft glow).
if [ ! -d "$work/pattern" ] && have ffmpeg; then
    mkdir -p "$work/pattern"
    ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=10 -frames:v 10 "$work/pattern/%02d.png"
fi
if [ ! -d "$work/pan" ]; then
    mkdir -p "$work/pan"
    convert -size 1080x2400 gradient:'#1b2a6b-#f2a65a' -rotate 90 \
        \( -size 2400x1080 radial-gradient:'#ffe9b0c0-#00000000' \) -compose screen -composite "$work/pan.png"
    for i in $(seq 0 9); do
        convert "$work/pan.png" -crop "1920x1080+$((i * 48))+0" +repage -alpha off -depth 8 PNG24:"$work/pan/$(printf %02d $i).png"
    done
    rm -f "$work/pan.png"
fi

# The least wall-clock time of RUNS runs of a command, in seconds: the machine is shared, and the
# least is the time the work itself takes.
seconds() {
    local start end least=
    for _ in $(seq "${RUNS:-3}"); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        if [ -z "$least" ] || [ $((end - start)) -lt "$least" ]; then least=$((end - start)); fi
    done
    awk "BEGIN { printf \"%.3f\", $least / 1e9 }"
}

# Mean PSNR, SSIM and butteraugli distance of the frames of $1 against the references
# $work/ref/*.ppm, and the still-area shimmer (still_shimmer.py); - for a metric not installed.
score() {
    local gif=$1 dir=$work/frames
    rm -rf "$dir" && mkdir -p "$dir"
    convert "$gif" -coalesce "$dir/f-%02d.ppm"
    local pairs=() i=0
    for ref in "$work"/ref/*.ppm; do
        pairs+=("$dir/f-$(printf %02d $i).ppm" "$ref")
        i=$((i + 1))
    done
    "$metrics" "${pairs[@]}" | awk '{ p += $1; s += $2; n++ } END { printf "%.2f %.4f", p / n, s / n }'
    if have butteraugli && [ "${BUTTERAUGLI:-1}" != 0 ]; then
        local k
        for ((k = 0; k < ${#pairs[@]}; k += 2)); do
            convert "${pairs[k]}" "$dir/a.png" && convert "${pairs[k + 1]}" "$dir/b.png"
            butteraugli "$dir/b.png" "$dir/a.png"
        done | awk '{ d += $1; n++ } END { printf " %.3f", d / n }'
    else
        printf " -"
    fi
    printf " %s" "$("$python" "$shimmer" "${pairs[@]}" 2>/dev/null || echo -)"
}

# The start-up every run pays before its work, in CPU milliseconds (median of 11 runs): the
# program alone, as the runs below (no caption) use it, and with the Qt program it starts for a
# caption or --lang.
startup() {
    local i
    for i in $(seq 11); do
        perf stat -x, -e task-clock -o "$work/startup.stat" -- "$@" >/dev/null 2>&1
        awk -F, '/task-clock/ { print $1 }' "$work/startup.stat"
    done | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[6] }'
}
if have perf; then
    printf "start-up, CPU ms: --help %s, --lang en --help (Qt) %s\n" "$(startup "$program" --help)" \
        "$(startup "$program" --lang en --help)"
fi

printf "%-9s %-9s %-9s %8s %9s %8s %7s %7s %8s %10s\n" set size tool time_s bytes psnr_dB ssim butter shimmer% time/gifski
for set in $sets; do
    [ -d "$work/$set" ] || { echo "$set: no pictures, skipped"; continue; }
    case $set in
        photos) sizes="320x180 448x252" ;;
        renders) sizes="1280x720 320x180" ;;
        *) sizes="640x360" ;;
    esac
    sources=("$work/$set"/*)
    rm -rf "$work/png" && mkdir -p "$work/png"
    i=0
    for s in "${sources[@]}"; do convert "$s" "$work/png/$(printf %02d $i).png"; i=$((i + 1)); done
    for size in $sizes; do
        w=${size%x*} h=${size#*x}
        rm -rf "$work/ref" && mkdir -p "$work/ref"
        i=0
        for s in "${sources[@]}"; do
            convert "$s" -filter Lanczos -resize "${w}x${h}!" "$work/ref/$(printf %02d $i).ppm"
            i=$((i + 1))
        done
        declare -A times=() outs=()
        out=$work/$set-$size
        times[standard]=$(seconds "$program" --width "$w" --height "$h" --caption "" --quality standard --output "$out-standard.gif" "${sources[@]}")
        outs[standard]=$out-standard.gif
        times[best]=$(seconds "$program" --width "$w" --height "$h" --caption "" --quality best --output "$out-best.gif" "${sources[@]}")
        outs[best]=$out-best.gif
        times[magick]=$(seconds convert -delay 100 -loop 0 -resize "${w}x${h}!" "${sources[@]}" "$out-magick.gif")
        outs[magick]=$out-magick.gif
        if have ffmpeg; then
            ffmpegRun() {
                rm -f "$work"/png/pal-*.png
                ffmpeg -v error -y -i "$work/png/%02d.png" -vf "scale=$w:$h:flags=lanczos,palettegen=stats_mode=single" "$work/png/pal-%02d.png" &&
                    ffmpeg -v error -y -framerate 1 -i "$work/png/%02d.png" -framerate 1 -i "$work/png/pal-%02d.png" \
                        -lavfi "[0]scale=$w:$h:flags=lanczos[x];[x][1]paletteuse=new=1" "$out-ffmpeg.gif"
            }
            times[ffmpeg]=$(seconds ffmpegRun)
            outs[ffmpeg]=$out-ffmpeg.gif
        fi
        if have "$gifski"; then
            times[gifski]=$(seconds "$gifski" --fps 1 --width "$w" --height "$h" -o "$out-gifski.gif" "$work"/png/[0-9]*.png)
            outs[gifski]=$out-gifski.gif
        fi
        for tool in standard best magick ffmpeg gifski; do
            [ -n "${outs[$tool]:-}" ] && [ -f "${outs[$tool]}" ] || continue
            ratio=-
            [ -n "${times[gifski]:-}" ] && ratio=$(awk "BEGIN { printf \"%.2f\", ${times[$tool]} / ${times[gifski]} }")
            printf "%-9s %-9s %-9s %8s %9d %8s %7s %7s %8s %10s\n" "$set" "$size" "$tool" "${times[$tool]}" \
                "$(stat -c %s "${outs[$tool]}")" $(score "${outs[$tool]}") "$ratio"
        done
        unset times outs
    done
done
