#!/usr/bin/env bash
# Builds each planted unit of tests/layers/CMakeLists.txt: the one that includes a header
# of a level it does not use must fail on that very header, the one that includes a header
# of its own or a used level must compile.
#   plant-level-include.sh <build folder> level:header...
set -uo pipefail
build="$1"
shift
failed=0
for plant in "$@"; do
  level="${plant%%:*}"
  header="${plant#*:}"
  if ! out="$(cmake --build "$build" --target "plant_${level}_allowed" 2>&1)"; then
    echo "FAIL: $level: the allowed include does not compile either:"
    echo "$out" | grep -E 'error' | head -5
    failed=1
    continue
  fi
  if out="$(cmake --build "$build" --target "plant_${level}_refused" 2>&1)"; then
    echo "FAIL: $level: a unit including $header compiled"
    failed=1
  elif grep -q "${header}: No such file or directory" <<<"$out"; then
    echo "$level: including $header refused by the compiler"
  else
    echo "FAIL: $level: the build failed, but not on $header:"
    echo "$out" | grep -E 'error' | head -5
    failed=1
  fi
done
exit $failed
