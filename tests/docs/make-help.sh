#!/usr/bin/env bash
# `make help` names every target and variable the Makefile has.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(make -s -C "$root" help)" || { echo "FAIL: make help failed"; exit 1; }
failures=0
for name in $(grep -oE '^[a-z][a-z-]*:' "$root/Makefile" | tr -d ':') $(grep -oE '^[A-Z_]+ \?=' "$root/Makefile" | cut -d' ' -f1); do
  grep -qE "(make $name |^  $name )" <<< "$out" || { echo "FAIL: make help does not name $name"; failures=$((failures + 1)); }
done
grep -q CTEST_ARGS <<< "$out" || { echo "FAIL: make help does not name CTEST_ARGS"; failures=$((failures + 1)); }
# Every default as it is, not as the Makefile writes it.
grep -q '\$(' <<< "$out" && { echo "FAIL: make help prints an unexpanded default: $(grep '\$(' <<< "$out")"; failures=$((failures + 1)); }
grep -qE "^  JOBS .*default: the number of processors, $(nproc) here" <<< "$out" || { echo "FAIL: make help does not give JOBS's default $(nproc): $(grep JOBS <<< "$out")"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "make help names every target and variable"
exit $((failures ? 1 : 0))
