#!/usr/bin/env bash
# The soak of many start-ups on one application folder (not part of make test): 500
# start-ups, four at a time, with random faults; prints its counts. The application gets
# a small file system of its own when this machine lets us mount one, for the round on
# a full disk.
set -uo pipefail
build="$(cd "${1:-build}" && pwd)"
export ORVEL_BUILD_DIR="$build"
source "$(dirname "$0")/../cmake/wine-env.sh"
exe="$build/tests/dist/test_integrity.exe"
disk="$(mktemp -d "$build/soak.XXXXXX")"
cleanup() {
  mountpoint -q "$disk" && umount "$disk"
  rm -rf "$disk"
  orvel_wineserver_stop
}
trap cleanup EXIT
orvel_wineserver_start || exit 1
if mount -t tmpfs -o size=160m orvel-soak "$disk" 2>/dev/null; then
  export ORVEL_SOAK_FOLDER="Z:${disk//\//\\}"
else
  echo "no small file system could be mounted here (needs root): the soak runs without its full-disk round"
fi
cd "$(dirname "$exe")"
orvel_wine "$exe" --gtest_also_run_disabled_tests --gtest_filter=RestoreSoak.DISABLED_FiveHundredStartUpsWithRandomFaults </dev/null
