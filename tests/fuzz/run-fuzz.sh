#!/usr/bin/env bash
# The native fuzz targets (tests/fuzz/project): clang's libFuzzer with ASan, LeakSanitizer
# and UBSan.
#   run-fuzz.sh build   OUT          configure and build every target into OUT
#   run-fuzz.sh replay  OUT NAME     run target NAME once over each file of its seed corpus
#   run-fuzz.sh explore OUT SECONDS  fuzz every target for SECONDS, starting from its seeds;
#                                    fails on any crash, leak, time-out or sanitizer report
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mode="$1"
out="$2"
targets() { for f in "$here"/project/targets/*.cpp; do basename "$f" .cpp; done; }

build() {
  if ! command -v clang++ >/dev/null; then echo "no clang++: the fuzz targets are not built"; exit 77; fi
  env -u CC -u CXX cmake -S "$here/project" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$out" -j "${FUZZ_JOBS:-4}" >/dev/null
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

case "$mode" in
  build)
    build
    ;;
  replay)
    name="$3"
    seeds=("$here/corpus/$name"/*)
    [ -e "${seeds[0]}" ] || { echo "no seed corpus in $here/corpus/$name"; exit 1; }
    # Files named on the command line run once each: a regression run, no exploring.
    log="$(mktemp)"
    set +e
    "$out/$name" -timeout=20 "${seeds[@]}" >"$log" 2>&1
    rc=$?
    set -e
    grep -v '^Executed \|^Running: \|^\*\*\*' "$log" || true
    rm -f "$log"
    echo "$name: ${#seeds[@]} corpus files, exit $rc"
    exit "$rc"
    ;;
  explore)
    seconds="${3:-60}"
    build
    mkdir -p "$out/work" "$out/artifacts"
    failed=0
    summary=()
    for name in $(targets); do
      work="$out/work/$name"
      mkdir -p "$work"
      log="$out/work/$name.log"
      echo "fuzz $name: $seconds s"
      set +e
      "$out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$name-" "$work" "$here/corpus/$name" >"$log" 2>&1
      rc=$?
      set -e
      execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
      cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
      ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
      corp=$(grep -o 'corp: [0-9]*/[0-9a-zA-Z]*' "$log" | tail -1 | cut -d' ' -f2)
      if [ "$rc" -ne 0 ]; then
        failed=1
        summary+=("$(printf '%-16s FAILED (exit %d), see %s and %s' "$name" "$rc" "$log" "$out/artifacts")")
        tail -40 "$log"
      else
        summary+=("$(printf '%-16s %10s execs  cov %5s  ft %6s  corpus %s' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")")
      fi
    done
    echo
    printf '%s\n' "${summary[@]}"
    exit "$failed"
    ;;
  *)
    echo "usage: run-fuzz.sh build|replay|explore OUT [NAME|SECONDS]" >&2
    exit 2
    ;;
esac
