#!/usr/bin/env bash
# Takes the README's screenshots: starts Animora on a virtual X display (Xvfb), waits until the
# splash screen has gone and the main window is up, and grabs the main window with ImageMagick.
#   docs/screenshot.png  the main window as it starts
#   docs/playing.png     the English window playing a GIF (`animora --lang en FILE.gif`): an
#                        animation made from the sample pictures by the command line
#   docs/minimum-zh.png, docs/minimum-en.png
#                        the window at its smallest, as it opens on an 800 x 480 screen, with the
#                        sample pictures in the list (`animora --lang zh|en PICTURE...`)
#   docs/scale2-zh.png, docs/scale2-en.png
#                        the same on a 1600 x 1000 screen at QT_SCALE_FACTOR=2
# Usage: docs/make-screenshot.sh [path/to/animora]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/animora}
[ -x "$program" ] || { echo "build Animora first (./run or cmake --build build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" --width 320 --speed 2 --output "$work/day.gif" samples/*.jpg samples/*.bmp >/dev/null 2>&1

# shoot OUTPUT.png [ARGUMENT...]: one run of the program, one grab of its main window, on a
# screen of $screen (1024x768 unless set) at the scale $scale (1 unless set).
shoot() {
    local output=$1
    shift
    QT_SCALE_FACTOR=${scale:-1} xvfb-run --auto-servernum --server-args="-screen 0 ${screen:-1024x768}x24" bash -c '
        set -euo pipefail
        output=$1
        shift
        "$@" &
        pid=$!
        trap "kill $pid 2>/dev/null || true" EXIT
        # The splash stays for one second; give the main window time to paint after it.
        for _ in $(seq 1 50); do
            sleep 0.2
            if xwininfo -name "Animora 1.0" >/dev/null 2>&1; then break; fi
        done
        sleep 1.5
        import -window "Animora 1.0" "$output"
        echo "Wrote $output"
    ' shoot "$output" "$program" "$@"
}

shoot docs/screenshot.png
shoot docs/playing.png --lang en "$work/day.gif"
for language in zh en; do
    screen=800x480 shoot "docs/minimum-$language.png" --lang "$language" samples/*.jpg
    screen=1600x1000 scale=2 shoot "docs/scale2-$language.png" --lang "$language" samples/*.jpg
done
