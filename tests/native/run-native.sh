#!/usr/bin/env bash
# Configures, builds and runs the native sanitizer build in $1: the program $3 of the
# project $2 (by default the containers' model comparison).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$1"
project="${2:-$here/project}"
program="${3:-native_containers}"
if ! command -v g++ >/dev/null; then echo "no host g++: native sanitizer build skipped"; exit 77; fi
env -u CC -u CXX cmake -S "$project" -B "$out" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$out" -j 2 >/dev/null
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 "$out/$program"
