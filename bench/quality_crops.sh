#!/usr/bin/env bash
# Zoomed crops of the quality benchmark's GIFs side by side (ours standard, ours best, gifski and
# the reference), three times enlarged without smoothing, into docs/quality-crops.png. Run
# bench/quality_bench.sh first: this reads the GIFs it leaves in its work folder.
#
# Usage: bench/quality_crops.sh [output.png]      (ANIMORA_BENCH_DIR as for quality_bench.sh;
#        CROP_TOOLS="before best gifski reference" shows other rows of the run)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${ANIMORA_BENCH_DIR:-build/bench-quality}
out=$(realpath -m "${1:-docs/quality-crops.png}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name  set  size  frame  crop (110 x 70 at x,y of the output): the cases judged on, where the
# best path lost most to gifski by ssimulacra2 and butteraugli before it dithered gradients and
# wrote still pixels as transparent
crops=(
    "a-photo photos 448x252 1 110x70+140+10"
    "b-render renders 640x360 0 110x70+330+120"
    "c-sky sprite 640x360 5 110x70+40+10"
    "d-fractal fractal 640x360 4 110x70+300+150"
    "e-cartoon cartoon 640x360 5 110x70+250+140"
    "f-night night 640x360 3 110x70+250+60"
)
tools=(${CROP_TOOLS:-standard best gifski reference})
tiles=()
for crop in "${crops[@]}"; do
    read -r name set size frame geometry <<<"$crop"
    sources=("$work/$set"/*)
    for tool in "${tools[@]}"; do
        if [ $tool = reference ]; then
            convert -quiet "${sources[$frame]}" -filter Lanczos -resize "$size!" "$tmp/full.ppm"
        else
            gif=$work/$set-$size-$tool.gif
            [ -f "$gif" ] || { echo "$gif missing: run bench/quality_bench.sh first"; exit 1; }
            convert -quiet "$gif" -coalesce "$tmp/f-%02d.ppm"
            cp "$tmp/f-$(printf %02d "$frame").ppm" "$tmp/full.ppm"
        fi
        convert "$tmp/full.ppm" -crop "$geometry" +repage -scale 300% "$tmp/$name-$tool.png"
        tiles+=("$tmp/$name-$tool.png")
    done
done
montage -label '%t' -font DejaVu-Sans -pointsize 14 "${tiles[@]}" -tile "${#tools[@]}x" -geometry +4+4 -depth 8 "$out"
echo "wrote $out"
