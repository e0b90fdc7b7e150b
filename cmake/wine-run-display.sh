#!/usr/bin/env bash
# Like wine-run.sh, for a GoogleTest program whose windows must really exist: under a
# virtual display of its own (Xvfb) and inside a Wine virtual desktop of its own. The
# prefix's shared default desktop belongs to whichever process made it first, often one
# without a display, and windows cannot be created there at all.
# The desktop does not hand back the program's exit code: the verdict is read from
# GoogleTest's summary lines instead.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-env.sh"
orvel_wine_prefix_ready || exit 125
orvel_require_tools wine-run-display xvfb-run || exit 1
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# Parallel runs: each starts its search for a free display number elsewhere.
xvfb-run -a -n $((100 + $$ % 20000)) -s "-screen 0 ${ORVEL_WINE_SCREEN}x24" \
  env LC_ALL=$ORVEL_WINE_LOCALE wine explorer "/desktop=orveltest$$,$ORVEL_WINE_SCREEN" "$@" >"$out" 2>&1 </dev/null
cat "$out"
grep -q '^\[  FAILED  \]' "$out" && exit 1
grep -q '^\[  PASSED  \] [1-9]' "$out" && exit 0
grep -q '^\[  SKIPPED \]' "$out" && exit 0
echo "wine-run-display: no verdict from the program"
exit 1
