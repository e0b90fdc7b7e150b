#!/usr/bin/env bash
# The demo: a real application folder (host executable, bootstrap XML, page script)
# whose page script calls OrvelLib.Orvel late-bound.
set -uo pipefail
build="$(cd "${1:-build}" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
export ORVEL_BUILD_DIR="$build"
source "$root/cmake/wine-env.sh"
trap 'wineserver -k </dev/null >/dev/null 2>&1' EXIT
orvel_wineserver_start || exit 1

app="$build/demo"
rm -rf "$app"
mkdir -p "$app"
cp -r "$root/demo/app/." "$app/"
# Sources are UTF-8; the application's files are in its code page.
for f in "$app"/*.utf8; do
  [ -e "$f" ] || continue
  iconv -f UTF-8 -t CP1251 "$f" > "${f%.utf8}" && rm "$f"
done
cp "$build/tools/orvelhost/orvelhost.exe" "$app/tavrix.exe"
# The component libraries the registry lists (not registered with the system).
mkdir -p "$app/lib"
cp "$build/components/packer/PackerLib.dll" "$build/components/demo/DemoLib.dll" \
   "$build/components/xslhelper/XSLHelper.dll" "$app/lib/"

orvel_wine regsvr32 /s "$build/lib/pageutil/OrvelLib.dll" </dev/null >/dev/null 2>&1 || {
  echo "demo: registering OrvelLib.dll failed" >&2; exit 1; }

echo "== Demo application: $app"
echo "== Host: tavrix.exe, bootstrap tavrix.xml, page script page.js"
cd "$app"
# "-debug": the factory writes its start-up log tavrix.lintra.log beside the executable.
# Under a display (DISPLAY set) the splash window shows the start-up's progress.
orvel_wine ./tavrix.exe -debug --title "Таврикс" --slaves html,none page.js </dev/null 2>/dev/null | iconv -f CP866 -t UTF-8
rc=${PIPESTATUS[0]}
echo "== Start-up debug log: $app/tavrix.lintra.log"
iconv -f CP866 -t UTF-8 < tavrix.lintra.log
exit "$rc"
