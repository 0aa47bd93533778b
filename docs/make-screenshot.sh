#!/usr/bin/env bash
# Takes docs/screenshot.png: starts Animora on a virtual X display (Xvfb), waits until the
# splash screen has gone and the main window is up, and grabs the main window with ImageMagick.
# Usage: docs/make-screenshot.sh [path/to/animora]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/animora}
[ -x "$program" ] || { echo "build Animora first (./run or cmake --build build)" >&2; exit 1; }

exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    "$0" &
    pid=$!
    trap "kill $pid 2>/dev/null || true" EXIT
    # The splash stays for one second; give the main window time to paint after it.
    for _ in $(seq 1 50); do
        sleep 0.2
        if xwininfo -name "Animora 1.0" >/dev/null 2>&1; then break; fi
    done
    sleep 1.5
    import -window "Animora 1.0" docs/screenshot.png
    echo "Wrote docs/screenshot.png"
' "$program"
