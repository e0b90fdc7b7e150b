#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's prefix (CTest's cross-compiling emulator).
# ORVEL_WINEPREFIX selects another prefix (tests that change the registry use their own).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-env.sh"
orvel_wine_prefix_ready || exit 125
exec env LC_ALL=$ORVEL_WINE_LOCALE wine "$@"
