#!/usr/bin/env bash
# Like wine-run.sh, under a virtual display of its own (Xvfb): for tests whose windows
# must really exist. Without a display Wine cannot create windows at all.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v xvfb-run >/dev/null || { echo "wine-run-display: xvfb-run is missing"; exit 1; }
# Parallel tests: each starts its search for a free display number elsewhere.
exec xvfb-run -a -n $((100 + $$ % 20000)) -s "-screen 0 1024x768x24" bash "$here/wine-run.sh" "$@"
