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

# What the prefixes' temporary folders held before: afterwards they must hold nothing
# more (a test's TempDir that was not removed is a fault of that test).
before="$(mktemp -d)"
trap 'rm -rf "$before"; stop_all' EXIT
for i in "${!prefixes[@]}"; do
  temp="$(orvel_prefix_temp "${prefixes[$i]}")"
  [ -n "$temp" ] && ls -A "$temp" | sort >"$before/$i"
done

cd "$build"
ctest --output-on-failure --no-tests=error -j "$(nproc)" ${CTEST_ARGS:-}
rc=$?
for i in "${!prefixes[@]}"; do
  temp="$(orvel_prefix_temp "${prefixes[$i]}")"
  [ -f "$before/$i" ] || continue
  left="$(orvel_temp_left "$temp" "$before/$i")"
  if [ -n "$left" ]; then
    echo "left in $temp by the tests (a test's TempDir not removed, or what it held):"
    sed 's/^/  /' <<<"$left"
    rc=1
  fi
done
exit $rc
