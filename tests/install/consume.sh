#!/usr/bin/env bash
# consume.sh BUILD WORK: installs BUILD into WORK/prefix as a user would (cmake --install), then
# builds the program in tests/install/consumer twice outside the project, once through
# find_package(Animora) and once through pkg-config, runs both, and checks what each wrote with
# Pillow.
set -euo pipefail
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

# Runs a step with its output in a log, shown only when the step fails.
quietly() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 || { cat "$log"; exit 1; }
}

quietly "$work/install.log" cmake --install "$build" --prefix "$prefix"

echo "== find_package(Animora)"
quietly "$work/cmake.log" cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
quietly "$work/cmake.log" cmake --build "$work/cmake"

echo "== pkg-config --cflags --libs animora"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
mkdir -p "$work/pkgconfig"
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/pkgconfig/consumer" "$here/consumer/main.cpp" $(pkg-config --cflags --libs animora) \
  -Wl,-rpath,"$(pkg-config --variable=libdir animora)"

version=$(pkg-config --modversion animora)
for consumer in "$work/cmake/consumer" "$work/pkgconfig/consumer"; do
  out=$work/$(basename "$(dirname "$consumer")").gif
  said=$("$consumer" "$out")
  [ "$said" = "$version 3 12 8" ] || { echo "$consumer read: '$said', want '$version 3 12 8'"; exit 1; }
  # The Debian system python, which has Pillow (python3-pil), whatever python3 is first on PATH.
  /usr/bin/python3 - "$out" <<'PY'
import sys
from PIL import Image
with Image.open(sys.argv[1]) as gif:
    assert gif.size == (12, 8), gif.size
    assert gif.n_frames == 3, gif.n_frames
    for n, colour in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255)]):
        gif.seek(n)
        rgb = gif.convert("RGB")
        assert rgb.getpixel((n, 3)) == (255, 255, 255), (n, rgb.getpixel((n, 3)))
        assert rgb.getpixel((11 - n, 3)) == colour, (n, rgb.getpixel((11 - n, 3)))
        assert gif.info["duration"] == 100, gif.info
PY
  echo "$consumer: $said, as Pillow reads it"
done
