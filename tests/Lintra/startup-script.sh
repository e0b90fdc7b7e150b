#!/usr/bin/env bash
# Page scripts run by the host program and the factory's log files beside it:
#  1. with "-debug" on the host's command line the script finds "app.lintra.log" beside
#     the executable, framed by the started and finished lines;
#  2. a start-up that fails (the factory created by the page utility object the script
#     asks) writes exactly one line into a fresh "app.lintra.error.log", and the script
#     sees the same message as its error's description.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${ORVEL_BUILD_DIR:?}"
source "$here/../../cmake/wine-env.sh"
orvel_wine_prefix_ready || exit 125
orvel_host_app startuptmp || exit 1
cd "$app"
status=0
fail() { echo "FAIL: $*"; status=1; }
bootstrap() {
  printf '<?xml version="1.0" encoding="windows-1251"?>\r\n<application><lintra id="LintraRegistry"%s><file>data.xml</file></lintra><user-login>tester</user-login></application>\r\n' "$1" > app.xml
}
echo "<data/>" > data.xml

# 1. The debug log beside the executable, as the page script finds it.
bootstrap ""
cat > debug.js <<'JS'
var fso = new ActiveXObject("Scripting.FileSystemObject");
var log = fso.GetParentFolderName(host.ScriptFullName) + "\\app.lintra.log";
if (!fso.FileExists(log)) { host.Echo("no log at " + log); host.Quit(1); }
host.Echo("log found: " + fso.GetFile(log).Size + " bytes");
JS
out="$(orvel_wine ./app.exe -debug debug.js </dev/null 2>&1 | tr -d '\r')"
echo "$out" | grep -Eq "^log found: [1-9][0-9]* bytes$" || fail "debug log not found by the page script: [$out]"
# What it found: the started line first, the finished line last (and on standard output too).
first="$(head -1 app.lintra.log | tr -d '\r')"
last="$(tail -1 app.lintra.log | tr -d '\r')"
echo "$first" | grep -Eq '^[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{1,2}:[0-9]{2}:[0-9]{2}: TLintraFactory\.Init: started$' \
  || fail "first line of the debug log: [$first]"
echo "$last" | grep -Eq ': TLintraFactory\.Init: finished [0-9][0-9hms:]*$' || fail "last line of the debug log: [$last]"
echo "$out" | grep -qF "$first" || fail "the started line is not on standard output: [$out]"

# 2. A failed start-up: the error log's one line and the message the script sees.
bootstrap ' unpacked-version=""'
rm -f app.lintra.error.log
printf 'an older failure\r\n' > app.lintra.error.log
cat > fail.js <<'JS'
var fso = new ActiveXObject("Scripting.FileSystemObject");
var seen = "no error";
try {
  var o = new ActiveXObject("OrvelLib.Orvel");
  o.GetUserLogin();
} catch (e) {
  seen = e.description;
}
var f = fso.CreateTextFile(fso.GetParentFolderName(host.ScriptFullName) + "\\seen.txt", true);
f.Write(seen);
f.Close();
JS
orvel_wine ./app.exe --no-factory fail.js </dev/null >fail.out 2>&1
seen="$(iconv -f CP1251 -t UTF-8 < seen.txt)"
[ "$seen" != "no error" ] || fail "the script saw no error: $(cat fail.out)"
expected="$(printf 'TLintraFactory.Init: %s\r\n' "$seen" | od -An -tx1)"
actual="$(iconv -f CP866 -t UTF-8 < app.lintra.error.log | od -An -tx1)"
[ "$expected" = "$actual" ] || fail "error log [$(iconv -f CP866 -t UTF-8 < app.lintra.error.log)] is not the script's message [$seen]"
[ $status -eq 0 ] && echo "page script found the debug log; error log = the script's message: $seen"
exit $status
