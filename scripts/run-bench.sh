#!/usr/bin/env bash
# Runs every benchmark executable (bench_*.exe under <build>/bench) under Wine with a
# warm prefix and a persistent wineserver, ended afterwards.
set -uo pipefail
build="$(cd "${1:-build}" && pwd)"
export ORVEL_BUILD_DIR="$build"
source "$(dirname "$0")/../cmake/wine-env.sh"
trap 'orvel_wineserver_stop' EXIT
orvel_wineserver_start || exit 1

mapfile -t benches < <(find "$build/bench" -name 'bench_*.exe' -type f | sort)
if [ ${#benches[@]} -eq 0 ]; then
  echo "no benchmarks under $build/bench" >&2
  exit 1
fi
rc=0
for exe in "${benches[@]}"; do
  echo "== $(basename "$exe" .exe)"
  ( cd "$(dirname "$exe")" && orvel_wine "$exe" </dev/null ) || { echo "   failed: exit $?"; rc=1; }
done
exit $rc
