#!/usr/bin/env bash
# Runs every test through CTest with one warm wineserver per prefix, ended afterwards.
set -uo pipefail
build="$(cd "${1:-build}" && pwd)"
export ORVEL_BUILD_DIR="$build"
source "$(dirname "$0")/../cmake/wine-env.sh"

prefixes=("$build/wineprefix" "$build/wineprefix-reg")
stop_all() {
  for p in "${prefixes[@]}"; do
    [ -d "$p" ] && WINEPREFIX="$p" wineserver -k </dev/null >/dev/null 2>&1
  done
  return 0
}
trap stop_all EXIT

for p in "${prefixes[@]}"; do
  ORVEL_WINEPREFIX="$p" bash -c "source '$(dirname "$0")/../cmake/wine-env.sh'; orvel_wineserver_start" || exit 1
done

cd "$build"
ctest --output-on-failure --no-tests=error -j "$(nproc)" ${CTEST_ARGS:-}
