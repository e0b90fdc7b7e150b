#!/usr/bin/env bash
# The format check must refuse a tree with one badly formatted line: plant one in a copy
# of the sources and expect the check to name that file and fail.
set -euo pipefail
src="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cp -r "$src/.clang-format" "$src/scripts" "$tmp/"
mkdir -p "$tmp/lib" "$tmp/components" "$tmp/tools" "$tmp/tests" "$tmp/bench"
cp -r "$src/lib/utils" "$tmp/lib/"
target=lib/utils/core/UStrCore.cpp
printf 'int   planted_unformatted (int x){return x;}\n' >> "$tmp/$target"
set +e
out="$(ORVEL_FORMAT_ROOT="$tmp" bash "$tmp/scripts/format.sh" --check 2>&1)"
rc=$?
set -e
echo "$out" | tail -3
if [ $rc -ne 1 ]; then echo "FAIL: the check exited $rc on a planted line"; exit 1; fi
if ! grep -q "^$target: not formatted" <<<"$out"; then echo "FAIL: the check did not name $target"; exit 1; fi
echo "planted line refused"
