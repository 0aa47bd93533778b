#!/usr/bin/env bash
# Picture quality, size and time of the two save paths against peers, in one run: the same GIFs
# are made by
#   animora --quality standard      (octree palette with the system colours, Stucki dithering)
#   animora --quality best          (Lanczos resize, refined palette, damped dithering)
#   ImageMagick  convert -delay D -loop 0 -resize WxH! SOURCES out.gif            (its defaults)
#   ffmpeg two-pass  scale=W:H:flags=lanczos, palettegen=stats_mode=single, then
#                    paletteuse=new=1 (a palette for every frame, as the others have)
#   gifski       gifski --fps F --quality 90 (and 100) --width W --height H
# from seventeen kinds of material, all 16:9 so that no tool has to choose how to fit them,
# made here from what a Debian machine has (see bench/README.md for the list): stills (photos,
# renders, gradients, flat graphics, textures) shown at 1 fps, and animations of ten frames
# (a moving test pattern, pans, zooms, a fractal zoom, film grain, a sprite over a photo, a
# scrolling screen, a cartoon, a night scene, a portrait, a cellular automaton) at 10 fps.
# For each kind, size and tool it prints the wall-clock time (the least of RUNS), the file size,
# the mean PSNR (RGB), SSIM (luma), ssimulacra2 score and butteraugli distance of its frames,
# the still-area shimmer (bench/still_shimmer.py), and size and time as shares of gifski's at
# quality 90, against the reference: every source decoded at full size and resized by
# ImageMagick with `-filter Lanczos -resize WxH!`. ffmpeg and gifski read lossless PNG copies
# of the sources (they read no BMP; gifski no JPEG), made beforehand. At the end
# bench/quality_verdict.py sets the best path against gifski kind by kind.
# Missing peers and metrics are skipped with a message. First it prints the CPU time the
# program takes to start (--help), alone and with the Qt program that a caption or --lang needs.
#
# Usage: nice -n 5 bench/quality_bench.sh [path/to/animora] [path/to/bench_metrics]
#   PHOTO_DIR      folder with coffee.png, astronaut.png, ... (default: scikit-image's data)
#   WALLPAPER_DIR  folder with the wallpapers (default: /usr/share/backgrounds)
#   GIFSKI         the gifski program (default: gifski on PATH, else the npm package's binary
#                  in tools-npm beside the main checkout, found through git from any worktree)
#   SSIMULACRA2    the ssimulacra2 program (default: ssimulacra2 on PATH)
#   SETS           the kinds to run (default: all seventeen)
#   SIZES          the output sizes (default: 320x180 640x360 1280x720, photos also 448x252)
#   TOOLS          the rows (default: standard before best magick ffmpeg gifski gifski100)
#   BEFORE         another animora whose best path is the row `before`
#   QUICK          1: 640x360 only, one run each (unless SIZES or RUNS say otherwise)
#   JOBS           per-frame metrics run at once (default 4)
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
sets=${SETS:-photos renders gradient flat texture pattern pan photopan zoom fractal grain sprite screen cartoon night portrait life}
python=${PYTHON:-/usr/bin/python3}
ssimulacra2=${SSIMULACRA2:-$(command -v ssimulacra2 || echo ssimulacra2)}
before=${BEFORE:+$(realpath "$BEFORE")}
jobs=${JOBS:-4}
tools=" ${TOOLS:-standard before best magick ffmpeg gifski gifski100} "
want() { [[ $tools == *" $1 "* ]]; }
if [ "${QUICK:-0}" != 0 ]; then
    : "${SIZES:=640x360}" "${RUNS:=1}"
fi
results=$work/results.tsv
shimmer=bench/still_shimmer.py
mkdir -p "$work"

have() { [ -x "$1" ] || command -v "$1" >/dev/null 2>&1; }
[ -x "$metrics" ] || { echo "build bench_metrics first (see bench/README.md)"; exit 1; }
have ffmpeg || echo "ffmpeg not found: its rows are skipped"
have butteraugli || echo "butteraugli not found (apt-get install butteraugli): its column is -"
"$python" -c 'import numpy, PIL' 2>/dev/null || echo "$python has no numpy or PIL (apt-get install python3-numpy python3-pil): the shimmer column is -"
have "$gifski" || echo "gifski not found ($gifski): its rows are skipped"
have "$ssimulacra2" || echo "ssimulacra2 not found ($ssimulacra2; SSIMULACRA2=path): its column is -"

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

# Animations (ten frames, shown at 10 fps) and more stills (1 fps), all made here from what a
# Debian machine has: ffmpeg's lavfi sources, ImageMagick's drawing, scikit-image's photos and
# textures, the wallpaper package's renders. Every frame is a 1920x1080 PNG.
frames=10
fit169() { convert -quiet "$1" -alpha off -resize "${2:-1920x1080}^" -gravity center -extent "${2:-1920x1080}" +repage "${@:3}"; }
png24() { convert -quiet "$@" -alpha off -depth 8 PNG24:"${!#}" 2>/dev/null || true; }
# Ten crops of a big picture sliding by dx, dy each frame (a slow pan).
slide() {
    local big=$1 dir=$2 dx=$3 dy=$4 i
    for i in $(seq 0 $((frames - 1))); do
        convert "$big" -crop "1920x1080+$((i * dx))+$((i * dy))" +repage -alpha off -depth 8 PNG24:"$dir/$(printf %02d $i).png"
    done
}
makeSet() {
    local set=$1 dir=$work/$1 i
    [ -d "$dir" ] && return 0
    mkdir -p "$dir.tmp"
    case $set in
        pattern) # small things moving over flat colour and still gradients
            ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=10 -frames:v $frames "$dir.tmp/%02d.png" ;;
        pan) # a slow pan across a smooth render (gradients and a soft glow)
            convert -size 1080x2400 gradient:'#1b2a6b-#f2a65a' -rotate 90 \
                \( -size 2400x1080 radial-gradient:'#ffe9b0c0-#00000000' \) -compose screen -composite "$dir.tmp/big.png"
            slide "$dir.tmp/big.png" "$dir.tmp" 48 0 ;;
        photopan) # a slow pan across a photograph
            fit169 "$photoDir/motorcycle_left.png" 2400x1200 "$dir.tmp/big.png"
            slide "$dir.tmp/big.png" "$dir.tmp" 40 8 ;;
        zoom) # a slow zoom into a photograph
            fit169 "$photoDir/coffee.png" 1920x1080 "$dir.tmp/big.png"
            for i in $(seq 0 $((frames - 1))); do
                local w=$((1920 - i * 64)) h=$((1080 - i * 36))
                convert "$dir.tmp/big.png" -gravity center -crop "${w}x${h}+0+0" +repage -filter Lanczos -resize 1920x1080! \
                    -alpha off -depth 8 PNG24:"$dir.tmp/$(printf %02d $i).png"
            done ;;
        fractal) # a zoom into a fractal: smooth colour gradients
            ffmpeg -v error -f lavfi -i mandelbrot=size=1920x1080:rate=10:start_scale=0.3:end_scale=0.05:end_pts=1 \
                -frames:v $frames -pix_fmt rgb24 "$dir.tmp/%02d.png" ;;
        grain) # film grain: a photograph with fresh fine noise in every frame
            fit169 "$photoDir/chelsea.png" 1920x1080 "$dir.tmp/big.png"
            for i in $(seq 0 $((frames - 1))); do
                convert "$dir.tmp/big.png" -seed $((i + 1)) -attenuate 0.35 +noise Gaussian -alpha off -depth 8 PNG24:"$dir.tmp/$(printf %02d $i).png"
            done ;;
        texture) # still textures: grass, gravel, brick, and a fractal plasma (low-amplitude texture)
            i=0
            for name in grass gravel brick; do
                i=$((i + 1))
                fit169 "$photoDir/$name.png" 1920x1080 -colorspace sRGB -type TrueColor PNG24:"$dir.tmp/0$i-$name.png"
            done
            convert -size 1920x1080 -seed 7 plasma:'#705840-#a89070' -blur 0x1 -alpha off PNG24:"$dir.tmp/04-plasma.png" ;;
        sprite) # a sprite moving over a still photograph
            fit169 "$photoDir/rocket.jpg" 1920x1080 "$dir.tmp/big.png"
            convert -size 240x240 xc:none -fill '#ffcc00' -stroke '#202020' -strokewidth 8 -draw 'circle 120,120 120,10' \
                -fill '#202020' -draw 'circle 85,95 85,80 circle 155,95 155,80' -fill none -draw 'arc 60,100 180,190 20,160' "$dir.tmp/sprite.png"
            for i in $(seq 0 $((frames - 1))); do
                convert "$dir.tmp/big.png" "$dir.tmp/sprite.png" -geometry "+$((200 + i * 140))+$((500 - i * 30))" -composite \
                    -alpha off -depth 8 PNG24:"$dir.tmp/$(printf %02d $i).png"
            done ;;
        screen) # a screen recording: a window of text and buttons, scrolling
            convert -size 1920x3000 xc:'#ffffff' -fill '#2b2b2b' -font DejaVu-Sans -pointsize 30 \
                -annotate +120+120 "$(for n in $(seq 1 70); do echo "Line $n: the quick brown fox jumps over the lazy dog, 0123456789 (){}[] <> ~"; done)" \
                "$dir.tmp/page.png"
            for i in $(seq 0 $((frames - 1))); do
                convert "$dir.tmp/page.png" -crop "1920x1000+0+$((i * 24))" +repage \
                    \( -size 1920x80 gradient:'#e8e8ee-#c8c8d0' -fill '#1f6feb' -draw 'roundrectangle 1500,18 1660,62 8,8' \
                    -fill '#2da44e' -draw 'roundrectangle 1700,18 1860,62 8,8' -fill white -font DejaVu-Sans -pointsize 24 \
                    -annotate +1540+50 Open -annotate +1745+50 Save -fill '#333' -annotate +30+50 'notes.txt - Editor' \) \
                    +swap -append -alpha off -depth 8 PNG24:"$dir.tmp/$(printf %02d $i).png"
            done ;;
        cartoon) # flat colours, a gradient sky, black outlines, a character walking
            for i in $(seq 0 $((frames - 1))); do
                convert -size 1920x1080 gradient:'#4aa3ff-#d8f0ff' -stroke black -strokewidth 6 \
                    -fill '#ffe14d' -draw 'circle 1600,200 1600,90' \
                    -fill '#5cc45c' -draw 'ellipse 400,1100 900,400 180,360' -fill '#3fa24a' -draw 'ellipse 1500,1150 900,450 180,360' \
                    -fill '#ff6f61' -draw "circle $((300 + i * 90)),700 $((300 + i * 90)),600" \
                    -fill white -draw "circle $((330 + i * 90)),670 $((330 + i * 90)),640" \
                    -fill black -draw "circle $((338 + i * 90)),672 $((338 + i * 90)),660" \
                    -alpha off -depth 8 PNG24:"$dir.tmp/$(printf %02d $i).png"
            done ;;
        night) # a dark scene with a glow, slowly panned
            fit169 "$wallDir/the-mouse.jpg" 2400x1350 "$dir.tmp/big.png"
            slide "$dir.tmp/big.png" "$dir.tmp" 30 12 ;;
        portrait) # a slow push-in on a portrait
            fit169 "$photoDir/astronaut.png" 1920x1080 "$dir.tmp/big.png"
            for i in $(seq 0 $((frames - 1))); do
                local w=$((1920 - i * 32)) h=$((1080 - i * 18))
                convert "$dir.tmp/big.png" -gravity north -crop "${w}x${h}+0+0" +repage -filter Lanczos -resize 1920x1080! \
                    -alpha off -depth 8 PNG24:"$dir.tmp/$(printf %02d $i).png"
            done ;;
        life) # a cellular automaton
            ffmpeg -v error -f lavfi -i life=size=480x270:rate=10:mold=10:ratio=0.1:death_color='#302030':life_color='#ffd040' \
                -frames:v $frames -vf scale=1920:1080:flags=neighbor -pix_fmt rgb24 "$dir.tmp/%02d.png" ;;
        *) echo "$set: unknown set" >&2; rm -rf "$dir.tmp"; return 1 ;;
    esac
    rm -f "$dir.tmp/big.png" "$dir.tmp/sprite.png" "$dir.tmp/page.png"
    mv "$dir.tmp" "$dir"
}
for set in $sets; do
    case $set in photos | renders | gradient | flat) ;; *) makeSet "$set" || true ;; esac
done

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

# Mean PSNR, SSIM, ssimulacra2 score and butteraugli distance of the frames of $1 against the
# references $work/ref/*.png, and the still-area shimmer (still_shimmer.py); - for a metric not
# installed. The per-frame metrics run JOBS at a time.
score() {
    local gif=$1 dir=$work/frames
    rm -rf "$dir" && mkdir -p "$dir"
    convert "$gif" -coalesce -alpha off "$dir/f-%02d.ppm"
    local pairs=() pngs=() i=0 ref
    for ref in "$work"/ref/*.ppm; do
        pairs+=("$dir/f-$(printf %02d $i).ppm" "$ref")
        pngs+=("$dir/f-$(printf %02d $i)")
        i=$((i + 1))
    done
    "$metrics" "${pairs[@]}" | awk '{ p += $1; s += $2; n++ } END { printf "%.2f %.4f", p / n, s / n }'
    printf '%s\n' "${pngs[@]}" | xargs -P "$jobs" -I{} convert {}.ppm PNG24:{}.png
    local k
    if have "$ssimulacra2"; then
        for ((k = 0; k < ${#pngs[@]}; k++)); do echo "$work/ref/$(printf %02d $k).png ${pngs[k]}.png"; done |
            xargs -P "$jobs" -L1 "$ssimulacra2" 2>/dev/null | awk '{ d += $1; n++ } END { if (n) printf " %.2f", d / n; else printf " -" }'
    else
        printf " -"
    fi
    if have butteraugli && [ "${BUTTERAUGLI:-1}" != 0 ]; then
        for ((k = 0; k < ${#pngs[@]}; k++)); do echo "$work/ref/$(printf %02d $k).png ${pngs[k]}.png"; done |
            xargs -P "$jobs" -L1 butteraugli 2>/dev/null | awk '{ d += $1; n++ } END { if (n) printf " %.3f", d / n; else printf " -" }'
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

header() { printf "%-9s %-9s %-9s %8s %9s %8s %7s %7s %7s %8s %7s %7s\n" set size tool time_s bytes psnr_dB ssim ssim2 butter shimmer% bytes/gs time/gs; }
: >"$results"
for set in $sets; do
    [ -d "$work/$set" ] || { echo "$set: no pictures, skipped"; continue; }
    # The photos keep the size they were tuned at beside the three common ones.
    case $set in
        photos) sizes=${SIZES:-320x180 448x252 640x360 1280x720} ;;
        *) sizes=${SIZES:-320x180 640x360 1280x720} ;;
    esac
    # Animations play at 10 fps, stills at 1 fps.
    case $set in
        photos | renders | gradient | flat | texture) fps=1 ;;
        *) fps=10 ;;
    esac
    delay=$((100 / fps)) ms=$((1000 / fps))
    sources=("$work/$set"/*)
    rm -rf "$work/png" && mkdir -p "$work/png"
    i=0
    for s in "${sources[@]}"; do convert "$s" -alpha off PNG24:"$work/png/$(printf %02d $i).png"; i=$((i + 1)); done
    for size in $sizes; do
        w=${size%x*} h=${size#*x}
        rm -rf "$work/ref" && mkdir -p "$work/ref"
        i=0
        for s in "${sources[@]}"; do
            convert "$s" -alpha off -filter Lanczos -resize "${w}x${h}!" "$work/ref/$(printf %02d $i).ppm"
            convert "$work/ref/$(printf %02d $i).ppm" PNG24:"$work/ref/$(printf %02d $i).png"
            i=$((i + 1))
        done
        declare -A times=() outs=()
        out=$work/$set-$size
        ours() { "$1" --width "$w" --height "$h" --caption "" --delay "$ms" --quality "$2" --output "$3" "${sources[@]}"; }
        if want standard; then
            times[standard]=$(seconds ours "$program" standard "$out-standard.gif")
            outs[standard]=$out-standard.gif
        fi
        if [ -n "$before" ] && want before; then
            times[before]=$(seconds ours "$before" best "$out-before.gif")
            outs[before]=$out-before.gif
        fi
        times[best]=$(seconds ours "$program" best "$out-best.gif")
        outs[best]=$out-best.gif
        if want magick; then
            times[magick]=$(seconds convert -delay "$delay" -loop 0 -resize "${w}x${h}!" "${sources[@]}" "$out-magick.gif")
            outs[magick]=$out-magick.gif
        fi
        if have ffmpeg && want ffmpeg; then
            ffmpegRun() {
                rm -f "$work"/png/pal-*.png
                ffmpeg -v error -y -i "$work/png/%02d.png" -vf "scale=$w:$h:flags=lanczos,palettegen=stats_mode=single" "$work/png/pal-%02d.png" &&
                    ffmpeg -v error -y -framerate "$fps" -i "$work/png/%02d.png" -framerate "$fps" -i "$work/png/pal-%02d.png" \
                        -lavfi "[0]scale=$w:$h:flags=lanczos[x];[x][1]paletteuse=new=1" "$out-ffmpeg.gif"
            }
            times[ffmpeg]=$(seconds ffmpegRun)
            outs[ffmpeg]=$out-ffmpeg.gif
        fi
        if have "$gifski"; then
            # gifski makes no picture larger: sources smaller than the output reach it resized
            # as the references are.
            gifskiIn=("$work"/png/[0-9]*.png)
            [ "$(identify -quiet -format '%w' "${gifskiIn[0]}")" -ge "$w" ] || gifskiIn=("$work"/ref/[0-9]*.png)
            times[gifski]=$(seconds "$gifski" --fps "$fps" --quality 90 --width "$w" --height "$h" -o "$out-gifski.gif" "${gifskiIn[@]}")
            outs[gifski]=$out-gifski.gif
            want gifski100 && times[gifski100]=$(seconds "$gifski" --fps "$fps" --quality 100 --width "$w" --height "$h" -o "$out-gifski100.gif" "${gifskiIn[@]}")
            want gifski100 && outs[gifski100]=$out-gifski100.gif
        fi
        header
        for tool in $tools; do
            [ -n "${outs[$tool]:-}" ] && [ -f "${outs[$tool]}" ] || continue
            bytes=$(stat -c %s "${outs[$tool]}")
            ratio=- sizeRatio=-
            if [ -n "${times[gifski]:-}" ]; then
                ratio=$(awk "BEGIN { printf \"%.2f\", ${times[$tool]} / ${times[gifski]} }")
                sizeRatio=$(awk "BEGIN { printf \"%.2f\", $bytes / $(stat -c %s "${outs[gifski]}") }")
            fi
            row=$(printf "%-9s %-9s %-9s %8s %9d %8s %7s %7s %7s %8s %7s %7s" "$set" "$size" "$tool" "${times[$tool]}" \
                "$bytes" $(score "${outs[$tool]}") "$sizeRatio" "$ratio")
            echo "$row"
            echo "$row" | tr -s ' ' '\t' >>"$results"
        done
        echo
        unset times outs
    done
done
# Best against gifski at quality 90, kind by kind: each goal met (+) or not (-).
"$python" bench/quality_verdict.py "$results" 2>/dev/null || true
