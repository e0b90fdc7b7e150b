#!/usr/bin/env bash
# The tree's C and C++ sources in the one format of .clang-format.
#   scripts/format.sh            rewrite every source in place
#   scripts/format.sh --check    list the files that are not formatted; exit 1 if any
#   scripts/format.sh [--check] FILE...   only these files
# ORVEL_FORMAT_ROOT names another tree (a copy with a planted line, in the tests).
set -euo pipefail
root="${ORVEL_FORMAT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}"
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
command -v clang-format >/dev/null || { echo "format: clang-format is not installed (make deps)" >&2; exit 2; }
[ -f "$root/.clang-format" ] || { echo "format: no .clang-format in $root" >&2; exit 2; }

files=()
if [ $# -gt 0 ]; then
  files=("$@")
else
  while IFS= read -r -d '' f; do files+=("$f"); done < <(
    cd "$root" && find lib components tools tests bench \
      -path tests/fuzz/corpus -prune -o \
      -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' \) -print0 | sort -z)
fi

cd "$root"
if [ $check -eq 0 ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "$f: not formatted (scripts/format.sh $f)"
    bad=$((bad + 1))
  fi
done
if [ $bad -gt 0 ]; then
  echo "$bad file(s) not formatted"
  exit 1
fi
echo "${#files[@]} file(s) formatted"
