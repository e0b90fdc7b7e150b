#!/usr/bin/env bash
# Runs one page-script test in a fresh application folder.
#   run-script-test.sh HOST SCRIPT.js FIXTURE_DIR [ARGS...]
# HOST "cscript": Wine's script host copied into the folder as app.exe, so the
# process's executable (and with it the bootstrap XML "app.xml") is in that folder.
# HOST "orvelhost": the project's host program (ORVEL_HOST_EXE) copied in as app.exe;
# ORVEL_HOST_OPTIONS (words) go before the script.
# The fixture folder's files are copied in first; tests/common/assert.js is put before
# the script. The script's exit code is the test's result.
set -uo pipefail
host="$1"; script="$2"; fixture="${3:-}"; shift 3 || shift $#
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${ORVEL_BUILD_DIR:?}"
source "$here/../../cmake/wine-env.sh"
orvel_wine_prefix_ready || exit 125

ext="${script##*.}"
name="$(basename "$script" ".$ext")"
app="$(mktemp -d "$ORVEL_BUILD_DIR/scripttmp.$name.XXXXXX")"
trap 'rm -rf "$app"' EXIT
if [ -n "$fixture" ] && [ -d "$fixture" ]; then cp -r "$fixture"/. "$app"/; fi
# JScript tests get the shared assertions in front; VBScript tests stand alone.
if [ "$ext" = js ]; then cat "$here/assert.js" "$script" > "$app/test.js"; else cp "$script" "$app/test.$ext"; fi

case "$host" in
  cscript) cp "/usr/lib/i386-linux-gnu/wine/i386-windows/cscript.exe" "$app/app.exe"
           args=(//nologo "test.$ext") ;;
  orvelhost) cp "${ORVEL_HOST_EXE:?the host program, set by the test}" "$app/app.exe"
           args=(${ORVEL_HOST_OPTIONS:-} "test.$ext") ;;
  *) echo "unknown host $host" >&2; exit 2 ;;
esac

out="$(mktemp)"
trap 'rm -rf "$app" "$out"' EXIT
cd "$app"
timeout 100 env LC_ALL=$ORVEL_WINE_LOCALE wine ./app.exe "${args[@]}" "$@" </dev/null 2>&1 | iconv -f CP866 -t UTF-8 | tee "$out"
rc="${PIPESTATUS[0]}"
# Wine's script host ends with 0 after an uncaught script error, printing nothing: a
# script passed only when it reached its summary line with no failure.
if [ "$rc" = 0 ] && ! grep -Eq '^[0-9]+ passed, 0 failed' "$out"; then
  echo "FAIL: the script ended before its summary line (an uncaught script error?)"
  exit 1
fi
exit "$rc"
