#!/usr/bin/env bash
# desktop.sh BUILD WORK: Animora installed as a desktop program. Installs BUILD into WORK/prefix
# and checks what a desktop and a software centre read: the menu entry (desktop-file-validate),
# the metainfo (appstreamcli validate), the icon at every size, and that every program has a
# manual page that man renders without a warning. Then makes the Debian package with CPack and
# has lintian check it: no error may be reported. Ends with 77 (skipped) when one of these tools
# is not installed (scripts/install-deps.sh installs them).
set -euo pipefail
build=$1
work=$2
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

for tool in desktop-file-validate appstreamcli man lintian dpkg-deb cpack identify; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
share=$prefix/share

echo "== menu entry"
desktop-file-validate "$share/applications/org.animora.Animora.desktop"
grep -q '^MimeType=.*image/jpeg;.*image/png;.*image/gif;' "$share/applications/org.animora.Animora.desktop"

echo "== metainfo"
appstreamcli validate --no-net "$share/metainfo/org.animora.Animora.metainfo.xml"

echo "== icons"
test -s "$share/icons/hicolor/scalable/apps/animora.svg"
for size in 16 24 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/animora.png
  [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x${size}" ] || { echo "$icon: not a $size x $size PNG"; exit 1; }
done

echo "== manual pages"
for program in "$prefix"/bin/*; do
  page=$share/man/man1/$(basename "$program").1.gz
  test -s "$page" || { echo "no manual page for $(basename "$program")"; exit 1; }
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$work/page.txt")
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
  grep -q "SYNOPSIS" "$work/page.txt" || { echo "$page renders without a synopsis"; exit 1; }
done

echo "== Debian package"
(cd "$work" && cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
package=$(ls "$work"/package/*.deb)
dpkg-deb --contents "$package" >"$work/contents.txt"
grep -q './usr/share/applications/org.animora.Animora.desktop' "$work/contents.txt"
grep -q './usr/share/man/man1/animora.1.gz' "$work/contents.txt"
# lintian prints one line per finding, "E: " for errors; warnings and notes are told, not failed.
lintian --no-tag-display-limit "$package" | tee "$work/lintian.log" || true
if grep -q '^E: ' "$work/lintian.log"; then
  echo "lintian reports errors on $package"
  exit 1
fi
