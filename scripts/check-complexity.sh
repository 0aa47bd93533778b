#!/usr/bin/env bash
# No function in src/ goes above the cognitive complexity that .clang-tidy allows (25): clang-tidy
# runs that one check over every source file with the build's compile_commands.json, and every
# function it reports fails the check, but for the exceptions below. CTest runs it as
# `complexity` after the build; without clang-tidy it is skipped (exit status 77) with the reason.
# Usage: scripts/check-complexity.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

# Functions that may stay above the threshold, as FILE:FUNCTION, each with its reason.
exceptions=(
  # The best-quality reducer, the LZW fitting and the resampler are being reworked for colour
  # quality and speed; they are split with that work.
  src/gif/reduce/quality.cpp:RefinePalette
  src/gif/reduce/quality.cpp:Reduce
  src/gif/reduce/lzwfit.cpp:Search
  src/platform/resample.cpp:Stretch
)

if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "skipped: clang-tidy is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "skipped: $build_dir has no compile_commands.json"
  exit 77
fi

cd "$source_dir"
# The files of src/ this build compiles (a build without the application has none of src/app).
files=$(sed -n "s|^ *\"file\": \"$PWD/\(src/.*\.cpp\)\",\{0,1\}\$|\1|p" "$build_dir/compile_commands.json" | sort -u)
if [ -z "$files" ]; then
  echo "skipped: $build_dir compiles no file of $PWD/src"
  exit 77
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# One clang-tidy per file, as many at once as there are cores. A file that does not compile for
# clang-tidy fails the check as well: its functions would go unchecked.
if ! printf '%s\n' $files |
  xargs -n 1 -P "$(nproc)" clang-tidy --quiet -p "$build_dir" \
    --checks='-*,readability-function-cognitive-complexity' >"$report" 2>&1; then
  grep -E "error:" "$report" || true
  echo "clang-tidy could not check every file"
  exit 1
fi

status=0
while IFS= read -r line; do
  file=${line%%:*}
  file=${file#"$PWD/"}
  function=$(sed -E "s/.*function '([^']*)'.*/\1/" <<<"$line")
  excepted=0
  for exception in "${exceptions[@]}"; do
    [ "$exception" = "$file:$function" ] && excepted=1
  done
  if [ $excepted = 1 ]; then
    echo "excepted: ${line#"$PWD/"}"
  else
    echo "${line#"$PWD/"}"
    status=1
  fi
done < <(grep -E "warning: function '.*' has cognitive complexity" "$report" | sort -u)
[ $status = 0 ] && echo "every function is within the threshold"
exit $status
