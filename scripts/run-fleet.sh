#!/usr/bin/env bash
# make fleet: the fleet test's long rounds (CLIENTS installations, PARALLEL at a time)
# with one warm wineserver, ended afterwards.
#   run-fleet.sh BUILD_DIR [CLIENTS] [PARALLEL]
set -uo pipefail
build="$(cd "${1:-build}" && pwd)"
export ORVEL_BUILD_DIR="$build"
source "$(dirname "$0")/../cmake/wine-env.sh"
trap 'WINEPREFIX="$build/wineprefix" wineserver -k </dev/null >/dev/null 2>&1' EXIT
ORVEL_WINEPREFIX="$build/wineprefix" bash -c "source '$(dirname "$0")/../cmake/wine-env.sh'; orvel_wineserver_start" || exit 1
export ORVEL_FLEET_CLIENT="$build/tests/Lintra/fleet_client.exe" ORVEL_DISTPACK_EXE="$build/tools/distpack/distpack.exe"
export ORVEL_LOADER_EXE="$build/tools/loader/loader.exe" ORVEL_PACKER_DLL="$build/components/packer/PackerLib.dll"
bash "$(dirname "$0")/../tests/Lintra/fleet.sh" "$build" "${2:-32}" "${3:-8}"
