#!/usr/bin/env bash
# Video clips to GIF, side by side in one run: a 10 s 1280 x 720 clip (ffmpeg's testsrc2, H.264)
# at 640 x 360 and 10 frames per second, by `animora` (standard and best quality), by ffmpeg's
# two-pass palette GIF and, when gifski is installed, by ffmpeg + gifski: wall time (the least of
# RUNS runs) and the CPU time of that run, peak memory, bytes, PSNR and (when ssimulacra2 is installed) the mean ssimulacra2 score against the clip's
# frames at the same times and size, and the still-area shimmer. Then the peak memory of animora
# for a 6 s and a 60 s clip, which should stay within 1.2 x of each other.
# Usage: [RUNS=3] [GIFSKI=path] [SSIMULACRA2=path] bench/video_bench.sh [BUILD_DIR]   (default: build;
# gifski and ssimulacra2 are looked for on PATH when not given)
set -euo pipefail
build=${1:-build}
GIFSKI=${GIFSKI:-$(command -v gifski || true)}
export SSIMULACRA2=${SSIMULACRA2:-$(command -v ssimulacra2 || true)}
[ -n "$SSIMULACRA2" ] || echo "ssimulacra2 is not installed: its column is left out"

animora=$(realpath "$build/animora")
bench=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

clip() { ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$1" -c:v libx264 \
  -preset veryfast -pix_fmt yuv420p "$2"; }
clip 10 clip10.mp4
clip 6 clip6.mp4
clip 60 clip60.mp4

# "seconds peak-KB" of a command.
measure() { /usr/bin/time -f "%e %M" -o time.txt "$@" >/dev/null 2>&1; cat time.txt; }
# "seconds CPU-seconds peak-KB" of the fastest of RUNS runs of a command (3 by default: the
# machine is shared, and the least time is the one least disturbed).
RUNS=${RUNS:-3}
fastest() {
  local best=""
  for ((run = 0; run < RUNS; ++run)); do
    /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >/dev/null 2>&1
    read -r e u s m < time.txt
    if [ -z "$best" ] || awk -v a="$e" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best="$e $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }') $m"
    fi
  done
  echo "$best"
}

# The references are the frames on screen at 0, 0.1, 0.2 ... s (every third of the 30 per second)
# at full size, shrunk by Pillow's Lanczos filter, a scaler neither contestant uses. ffmpeg is
# given the same frames: its fps filter would take the one after each (every third from the
# second), which is another picture of the moving test source.
export every_third="select=not(mod(n\\,3)),setpts=N/10/TB"
ffmpeg -nostdin -v error -y -i clip10.mp4 -fps_mode passthrough -vf "$every_third,scale=flags=accurate_rnd+full_chroma_int,format=rgb24" \
  ref%04d.png

psnr() {
  /usr/bin/python3 - "$1" "$bench" <<'EOF'
import sys, glob, math, os, subprocess
import numpy as np
from PIL import Image, ImageSequence
sys.path.insert(0, sys.argv[2])
from still_shimmer import grown
refs = sorted(glob.glob('ref*.png'))
im = Image.open(sys.argv[1])
scorer = os.environ.get('SSIMULACRA2', '')
total, n, still, shimmer, scores = 0.0, 0, 0, 0, []
previous = None
for frame, ref in zip(ImageSequence.Iterator(im), refs):
    shown = frame.convert('RGB')
    small = Image.open(ref).convert('RGB').resize(frame.size, Image.LANCZOS)
    a = np.asarray(shown, dtype=float)
    b = np.asarray(small, dtype=float)
    total += ((a - b) ** 2).mean(); n += 1
    if scorer:
        shown.save('score-dist.png'); small.save('score-ref.png')
        scores.append(float(subprocess.run([scorer, 'score-ref.png', 'score-dist.png'], capture_output=True,
                                           text=True, check=True).stdout.split()[-1]))
    # Still-area shimmer (as bench/still_shimmer.py): output pixels that change where the
    # reference stands still within 4 pixels.
    if previous is not None:
        calm = ~grown(np.any(b != previous[1], axis=2))
        still += int(calm.sum())
        shimmer += int((np.any(a != previous[0], axis=2) & calm).sum())
    previous = (a, b)
score = ', ssimulacra2 %.2f' % (sum(scores) / len(scores)) if scores else ''
if scores:
    open(sys.argv[1] + '.score', 'w').write('%.2f\n' % (sum(scores) / len(scores)))
print('%.2f dB over %d frames%s, still-area shimmer %.2f %%' % (10 * math.log10(255 ** 2 / (total / n)), n,
      score, 100.0 * shimmer / max(still, 1)))
EOF
}

row() { # name, output, command...
  local name=$1 out=$2; shift 2
  read -r seconds cpu kb < <(fastest "$@")
  printf '%-22s %6.2f s %6.2f s CPU %8d KB %10d bytes  %s\n' "$name" "$seconds" "$cpu" "$kb" "$(stat -c %s "$out")" \
    "$(psnr "$out")"
  echo "$seconds" > "$name.seconds"
}

echo "10 s 1280 x 720 clip -> 640 x 360 at 10 fps (time: the least of $RUNS runs)"
row animora a.gif "$animora" -q clip10.mp4 --fps 10 --width 640 -o a.gif
row "animora best" b.gif "$animora" -q clip10.mp4 --fps 10 --width 640 --quality best -o b.gif
# The caption our frames carry by default is in no reference frame: without it, the pictures alone.
row "animora, no caption" n.gif "$animora" -q clip10.mp4 --fps 10 --width 640 --no-caption -o n.gif
row "best, no caption" bn.gif "$animora" -q clip10.mp4 --fps 10 --width 640 --quality best --no-caption -o bn.gif
row "ffmpeg two-pass" f.gif bash -c "ffmpeg -nostdin -v error -y -i clip10.mp4 -vf '$every_third,scale=640:360:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse' -r 10 f.gif"
if [ -n "$GIFSKI" ]; then
  export GIFSKI
  row "ffmpeg + gifski" g.gif bash -c 'mkdir -p g && ffmpeg -nostdin -v error -y -i clip10.mp4 -fps_mode passthrough -vf "$every_third,scale=640:360" g/%04d.png && "$GIFSKI" -q --fps 10 -o g.gif g/*.png'
  awk -v a="$(cat "animora best.seconds")" -v g="$(cat "ffmpeg + gifski.seconds")" \
    'BEGIN { printf "animora best / ffmpeg + gifski time: %.2f (goal: below 1)\n", a / g }'
else
  echo "ffmpeg + gifski: gifski is not installed"
fi

if [ -n "$SSIMULACRA2" ]; then
  printf 'ssimulacra2: animora best %s, best without its caption %s, ffmpeg two-pass %s (goal: above it)\n' \
    "$(cat b.gif.score)" "$(cat bn.gif.score)" "$(cat f.gif.score)"
fi

echo
echo "peak memory by clip length (640 x 360, 10 fps)"
read -r s6 kb6 < <(measure "$animora" -q clip6.mp4 --fps 10 --width 640 -o m6.gif)
read -r s60 kb60 < <(measure "$animora" -q clip60.mp4 --fps 10 --width 640 -o m60.gif)
printf ' 6 s: %8d KB  %6.2f s\n60 s: %8d KB  %6.2f s\n' "$kb6" "$s6" "$kb60" "$s60"
awk -v a="$kb60" -v b="$kb6" 'BEGIN { printf "60 s / 6 s peak memory: %.2f (goal: at most 1.20)\n", a / b }'
