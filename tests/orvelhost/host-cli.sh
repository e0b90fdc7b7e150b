#!/usr/bin/env bash
# The host program's command line: usage errors, script errors with their position,
# host.Quit's exit code, and output in the OEM code page when stdout is not a console.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${ORVEL_BUILD_DIR:?}"
source "$here/../../cmake/wine-env.sh"
orvel_wine_prefix_ready || exit 125

orvel_host_app hostcli || exit 1
cd "$app"
printf 'host.Echo("\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442 \\u2116", host.ArgumentCount);\r\n' > echo.js
printf 'var a = 1;\r\nvar b = 2;\r\n  noSuchFunction();\r\n' > fail.js
printf 'var a = 1;\r\nvar b = (;\r\n' > syntax.js
printf 'host.Echo("before");\r\nhost.Quit(5);\r\nhost.Echo("after");\r\n' > quit.js
printf 'host.Echo(host.Title + "|" + host.ClosedSlaves + "|" + host.WindowTitle);\r\n' > plain.js

failures=0
# case: expected exit code, text expected in the output, arguments
run() {
  local expect_rc="$1" expect_text="$2"; shift 2
  local out rc
  out="$(timeout 60 env LC_ALL=$ORVEL_WINE_LOCALE wine ./app.exe "$@" </dev/null 2>&1 | iconv -f CP866 -t UTF-8)"
  rc=${PIPESTATUS[0]}
  if [ "$rc" != "$expect_rc" ] || [[ "$out" != *"$expect_text"* ]]; then
    echo "FAIL: app.exe $*: exit $rc (expected $expect_rc), output:"; echo "$out"
    echo "  expected to contain: $expect_text"
    failures=$((failures + 1))
  fi
  LAST_OUT="$out"
}
run 0 "Usage: orvelhost.exe [options] SCRIPT.js" --help
run 0 "Usage: orvelhost.exe [options] SCRIPT.js" "/?"
run 2 "orvelhost: no script given"
run 2 "orvelhost: --slaves needs a value" --slaves
run 2 "orvelhost: unknown option --bogus" --bogus echo.js
run 2 'orvelhost: unknown slave window kind "pdf" (html, none or text)' --slaves html,pdf echo.js
run 2 "orvelhost: --slaves needs a list of kinds" --slaves= echo.js
run 2 "orvelhost: --hold needs milliseconds" --hold soon echo.js
run 2 "orvelhost: script file not found: Z:${app//\//\\}\\missing.js" missing.js
run 0 "Привет № 2" echo.js x --bogus
run 1 "fail.js(3, 3)" fail.js
run 1 "syntax.js(2, " syntax.js
run 5 "before" quit.js
[[ "$LAST_OUT" != *after* ]] || { echo "FAIL: the script went on after host.Quit"; failures=$((failures + 1)); }
# Without a display there is no window: the form keeps the title.
run 0 "Start||null" --title Start --slaves none plain.js
# With a bootstrap XML the host creates the factory before the script: a broken one stops it.
printf '<app><registry/></app>' > app.xml
run 1 'orvelhost: LintraFactory(): Cannot found xpath //*[@id="LintraRegistry"]' echo.js
[[ "$LAST_OUT" != *Привет* ]] || { echo "FAIL: the script ran without its factory"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "host command line: all cases passed"
exit $((failures ? 1 : 0))
