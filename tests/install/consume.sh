#!/usr/bin/env bash
# consume.sh BUILD WORK: installs BUILD into WORK/prefix as a user would (cmake --install), takes
# the examples out of docs/LIBRARY.md (each ```cpp block after a line "<!-- example: NAME.cpp -->")
# and builds them outside the project twice, once through find_package(Animora) and once through
# pkg-config, then runs both builds: write_animation writes a GIF, read_frames reads it back, and
# Pillow checks the file. Then the names: the installed library defines nothing outside namespace
# animora (global_symbols.py), every installed header compiles after X11's headers, and a program
# with its own global Sleep, Exception, BitBlt... builds with all of them and links (names/).
set -euo pipefail
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work/examples"

# Runs a step with its output in a log, shown only when the step fails.
quietly() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 || { cat "$log"; exit 1; }
}

quietly "$work/install.log" cmake --install "$build" --prefix "$prefix"

awk -v dir="$work/examples" '
  /^<!-- example: .*\.cpp -->$/ { name = $3; next }
  name != "" && /^```cpp$/ { out = dir "/" name; printf "" > out; next }
  out != "" && /^```$/ { close(out); out = ""; name = ""; next }
  out != "" { print >> out }
' "$source_dir/docs/LIBRARY.md"
examples=("$work"/examples/*.cpp)
[ ${#examples[@]} -ge 2 ] || { echo "docs/LIBRARY.md: expected two examples, found ${#examples[@]}"; exit 1; }

echo "== find_package(Animora)"
quietly "$work/cmake.log" cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLES="$work/examples"
quietly "$work/cmake.log" cmake --build "$work/cmake"

echo "== pkg-config --cflags --libs animora"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
mkdir -p "$work/pkgconfig"
for example in "${examples[@]}"; do
  # shellcheck disable=SC2046
  quietly "$work/pkgconfig.log" c++ -std=c++20 -o "$work/pkgconfig/$(basename "$example" .cpp)" "$example" \
    $(pkg-config --cflags --libs animora) -Wl,-rpath,"$(pkg-config --variable=libdir animora)"
done

for bin in "$work/cmake" "$work/pkgconfig"; do
  out=$work/$(basename "$bin").gif
  said=$("$bin/write_animation" "$out")
  [ "$said" = "12 frames written" ] || { echo "$bin/write_animation said '$said'"; exit 1; }
  read=$("$bin/read_frames" "$out")
  first=$(head -1 <<<"$read")
  last=$(tail -1 <<<"$read")
  [ "$first" = "64 x 48, loop 0" ] && [ "$last" = "12 frames" ] ||
    { echo "$bin/read_frames read:"; echo "$read"; exit 1; }
  # The Debian system python, which has Pillow (python3-pil), whatever python3 is first on PATH.
  /usr/bin/python3 - "$out" <<'PY'
import sys
from PIL import Image
with Image.open(sys.argv[1]) as gif:
    assert gif.size == (64, 48), gif.size
    assert gif.n_frames == 12, gif.n_frames
    assert gif.info.get("loop") == 0, gif.info
    for n in range(12):
        gif.seek(n)
        assert gif.info["duration"] == 80, gif.info
        r, g, b = gif.convert("RGB").getpixel((n * 4 + 8, 24))
        assert r > 200 and g < 60 and b < 60, (n, r, g, b)
PY
  echo "$bin: the examples wrote and read the animation, as Pillow sees it"
done

echo "== names outside namespace animora"
libraries=$(find "$prefix" -type f \( -name 'libanimora.so.*' -o -name 'libanimora.a' \))
[ -n "$libraries" ] || { echo "no libanimora under $prefix"; exit 1; }
# shellcheck disable=SC2086
/usr/bin/python3 "$here/global_symbols.py" $libraries
mkdir -p "$work/names"
(cd "$prefix/include" && find animora -name '*.h' | sort | sed 's/.*/#include <&>/') >"$work/names/all_headers.h"
for program in x11_first windows_names; do
  # shellcheck disable=SC2046
  quietly "$work/names.log" c++ -std=c++20 -Wall -Werror -o "$work/names/$program" "$here/names/$program.cpp" \
    -I"$work/names" $(pkg-config --cflags --libs animora) -Wl,-rpath,"$(pkg-config --variable=libdir animora)"
done
"$work/names/x11_first"
said=$("$work/names/windows_names")
[ "$said" = "1 7 failure" ] || { echo "windows_names said '$said'"; exit 1; }
echo "every installed header compiles after X11's and beside global Sleep, Exception and BitBlt"
