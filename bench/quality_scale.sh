#!/usr/bin/env bash
# File size against picture quality along the quality scale and the LZW coder's loss: for each
# set of pictures, the GIF that
#   animora --quality standard | best | N (N on the scale 1 to 100)
#   animora --quality standard --lossy N
# makes at 640 x 360 without a caption, its size (and its share of best's), and the mean
# ssimulacra2 score of its frames (higher is better; 90 is hard to tell from the source, 70 good,
# 50 fair) against the reference: every source resized by ImageMagick with
# `-filter Lanczos -resize 640x360!`. Also the mean butteraugli distance (lower is better) unless
# BUTTERAUGLI=0. The frames are taken out of the GIF by Pillow.
#
# Usage: nice -n 5 bench/quality_scale.sh [path/to/animora] SET_DIR...
#   each SET_DIR a folder of pictures (bench/quality_bench.sh makes such sets in
#   build/bench-quality); the first 6 pictures of each are used.
#   SSIMULACRA2   the ssimulacra2 program (default: ssimulacra2 on PATH)
#   LEVELS        the scale's numbers to run (default: "90 75 50 25 1")
#   LOSSES        the --lossy values on the standard path (default: "20 60 200")
#   PYTHON        a Python with PIL (default: /usr/bin/python3)
set -euo pipefail
program=$(realpath "${1:?usage: quality_scale.sh ANIMORA SET_DIR...}")
shift
ssim=${SSIMULACRA2:-$(command -v ssimulacra2 || true)}
levels=${LEVELS:-90 75 50 25 1}
losses=${LOSSES:-20 60 200}
python=${PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$ssim" ] && [ -x "$ssim" ] || { echo "ssimulacra2 not found (SSIMULACRA2=): its column is -"; ssim=; }
useButteraugli=${BUTTERAUGLI:-1}
command -v butteraugli >/dev/null || useButteraugli=0

# Mean score of the GIF's frames against the references, by `metric` (ssim or butteraugli).
score() {
    local gif=$1 refs=$2 metric=$3
    rm -rf "$work/out" && mkdir -p "$work/out"
    "$python" - "$gif" "$work/out" <<'EOF'
import sys
from PIL import Image, ImageSequence
with Image.open(sys.argv[1]) as im:
    for i, frame in enumerate(ImageSequence.Iterator(im)):
        frame.convert("RGB").save(f"{sys.argv[2]}/{i:02d}.png")
EOF
    local total=0 count=0 value
    for ref in "$refs"/*.png; do
        if [ "$metric" = ssim ]; then
            value=$("$ssim" "$ref" "$work/out/$(basename "$ref")" | tail -1)
        else
            value=$(butteraugli "$ref" "$work/out/$(basename "$ref")" | tail -1)
        fi
        total=$(echo "$total + $value" | bc -l)
        count=$((count + 1))
    done
    printf '%.2f' "$(echo "$total / $count" | bc -l)"
}

printf '%-10s %-22s %10s %7s %11s %11s\n' set setting bytes "x best" ssimulacra2 butteraugli
for set in "$@"; do
    name=$(basename "$set")
    mapfile -t pictures < <(find "$set" -maxdepth 1 -type f \( -name '*.png' -o -name '*.jpg' -o -name '*.bmp' \) | sort | head -6)
    refs=$work/refs-$name
    mkdir -p "$refs"
    for i in "${!pictures[@]}"; do
        convert -quiet "${pictures[$i]}" -filter Lanczos -resize '640x360!' "$refs/$(printf %02d "$i").png"
    done
    settings=("--quality standard" "--quality best")
    for level in $levels; do settings+=("--quality $level"); done
    for loss in $losses; do settings+=("--quality standard --lossy $loss"); done
    best=
    for setting in "${settings[@]}"; do
        # shellcheck disable=SC2086
        "$program" -q --no-caption -W 640 -H 360 $setting -o "$work/out.gif" "${pictures[@]}"
        bytes=$(stat -c %s "$work/out.gif")
        [ "$setting" = "--quality best" ] && best=$bytes
        share=-
        [ -n "$best" ] && share=$(printf '%.2f' "$(echo "$bytes / $best" | bc -l)")
        s=-
        [ -n "$ssim" ] && s=$(score "$work/out.gif" "$refs" ssim)
        b=-
        [ "$useButteraugli" = 1 ] && b=$(score "$work/out.gif" "$refs" butteraugli)
        printf '%-10s %-22s %10s %7s %11s %11s\n' "$name" "${setting#--quality }" "$bytes" "$share" "$s" "$b"
    done
done
