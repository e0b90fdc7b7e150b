#!/usr/bin/env bash
# The built programs by hand, outside make, in the build's Wine prefix:
#   scripts/orvel.sh distpack VERB [ARGUMENTS...]   the producer of distributives
#   scripts/orvel.sh loader [LOADER.EXE] [--help]   a loader.exe (default: the built one)
#   scripts/orvel.sh host APP.EXE [SWITCHES] [SCRIPT.js]   an application started by its host program
#   scripts/orvel.sh PROGRAM.exe [ARGUMENTS...]     any Windows program
# Paths may be given as this shell sees them when they are relative (Wine's current
# folder is this one); a full path is the Windows form of it: Z:\home\me\app for
# /home/me/app. BUILD names another build folder (default: build beside this script).
# Exit code: the program's.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export ORVEL_BUILD_DIR="$(cd "${BUILD:-$root/build}" 2>/dev/null && pwd)" || {
  echo "orvel: no build folder ${BUILD:-$root/build}: run make build first" >&2; exit 2; }
source "$root/cmake/wine-env.sh"
# The Windows form of a path of this machine.
winpath() { local p; p="$(realpath -m "$1")"; echo "Z:${p//\//\\}"; }

tool="${1:-}"; [ $# -gt 0 ] && shift
case "$tool" in
  distpack)
    exe="$ORVEL_BUILD_DIR/tools/distpack/distpack.exe"
    # distpack takes the packer library from here when no copy lies beside it.
    export DISTPACK_PACKER="$(winpath "$ORVEL_BUILD_DIR/components/packer/PackerLib.dll")" ;;
  loader)
    if [ $# -gt 0 ] && [[ "$1" == *.exe ]]; then exe="$1"; shift; else exe="$ORVEL_BUILD_DIR/tools/loader/loader.exe"; fi ;;
  host)
    [ $# -gt 0 ] || { echo "orvel: host needs the application's program (APP.EXE, a copy of orvelhost.exe)" >&2; exit 2; }
    exe="$1"; shift ;;
  ""|-h|--help)
    sed -n '2,11s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
  *.exe|*.EXE)
    exe="$tool" ;;
  *)
    echo "orvel: unknown program \"$tool\" (distpack, loader, host, or a PROGRAM.exe)" >&2; exit 2 ;;
esac
[ -f "$exe" ] || { echo "orvel: $exe not found${tool:+ (make build makes the tools)}" >&2; exit 2; }
orvel_wine_prefix_ready || { echo "orvel: the Wine prefix $WINEPREFIX cannot be made" >&2; exit 2; }
exec env LC_ALL=$ORVEL_WINE_LOCALE wine "$exe" "$@"
