#!/usr/bin/env bash
# A build of a tree that is built runs no generating, compiling or linking step: a step
# whose declared output is never written (or is older than its inputs) reruns every time
# and takes everything after it along.
#   stays-built.sh BUILD_DIR
set -uo pipefail
build="$1"
# The test runs under make test: this build is not a sub-make of it.
out="$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL cmake --build "$build" -- --no-print-directory 2>&1)"; rc=$?
[ "$rc" = 0 ] || { echo "FAIL: the build failed (exit code $rc):"; echo "$out" | tail -20; exit 1; }
steps="$(grep -E '^\[ *[0-9]+%\] (Building|Linking|Generating) ' <<< "$out")"
if [ -n "$steps" ]; then
  echo "FAIL: a build with nothing changed ran $(wc -l <<< "$steps") step(s):"
  echo "$steps" | head -20
  exit 1
fi
echo "nothing rebuilt ($(grep -c 'Built target' <<< "$out") targets up to date)"
