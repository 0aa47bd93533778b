#!/usr/bin/env bash
# Zoomed crops of the quality benchmark's GIFs side by side (ours standard, ours best, gifski and
# the reference), three times enlarged without smoothing, into docs/quality-crops.png. Run
# bench/quality_bench.sh first: this reads the GIFs it leaves in its work folder.
#
# Usage: bench/quality_crops.sh [output.png]      (ANIMORA_BENCH_DIR as for quality_bench.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${ANIMORA_BENCH_DIR:-build/bench-quality}
out=$(realpath -m "${1:-docs/quality-crops.png}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name  set  size  frame  crop (110 x 70 at x,y of the output)
crops=(
    "a-photo photos 448x252 1 110x70+140+10"
    "b-render renders 320x180 0 110x70+100+40"
    "c-gradient gradient 640x360 1 110x70+265+180"
)
tiles=()
for crop in "${crops[@]}"; do
    read -r name set size frame geometry <<<"$crop"
    sources=("$work/$set"/*)
    for tool in standard best gifski reference; do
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
montage -label '%t' -font DejaVu-Sans -pointsize 14 "${tiles[@]}" -tile 4x -geometry +4+4 "$out"
echo "wrote $out"
