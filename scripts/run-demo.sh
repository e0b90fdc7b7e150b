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

# Distributives of the versioned components, signed with a key made for this run; its
# public key goes into the application's loader.exe, where the factory looks for it. The
# distributives live in .dist beside the application folder, as the factory expects.
winpath() { local p="${1//\//\\}"; echo "Z:$p"; }
distpack() {
  orvel_wine "$build/tools/distpack/distpack.exe" "$@" </dev/null 2>&1 | tr -d '\r' | iconv -f CP866 -t UTF-8
  return "${PIPESTATUS[0]}"
}
keys="$build/demo-keys"
rm -rf "$keys" "$build/.dist"
distpack keygen "$(winpath "$keys")" >/dev/null || { echo "demo: distpack keygen failed" >&2; exit 1; }
cp "$build/tools/loader/loader.exe" "$app/loader.exe"
distpack embed-key "$(winpath "$app/loader.exe")" "$(winpath "$keys/public.key")" >/dev/null || exit 1
for f in "loader.ini 5.2.0.17" "lib/DemoLib.dll 1.0.0.3"; do
  set -- $f
  distpack pack --key "$(winpath "$keys/private.key")" --app "$(winpath "$app")" --version "$2" \
    "$(winpath "$app/$1")" >/dev/null || { echo "demo: packing $1 failed" >&2; exit 1; }
done
# One component goes missing before the start: the factory restores it from its
# distributive, and the page script then creates its class from the restored file.
rm "$app/lib/DemoLib.dll"
echo "== lib\\DemoLib.dll deleted; distpack check before the start:"
distpack check "$(winpath "$app")" | sed 's/^/   /'

echo "== Demo application: $app"
echo "== Host: tavrix.exe, bootstrap tavrix.xml, page script page.js"
cd "$app"
# "-debug": the factory writes its start-up log tavrix.lintra.log beside the executable.
# Under a display (DISPLAY set) the splash window shows the start-up's progress.
orvel_wine ./tavrix.exe -debug --title "Таврикс" --slaves html,none page.js </dev/null 2>/dev/null | iconv -f CP866 -t UTF-8
code="${PIPESTATUS[0]}"
[ -f "$app/lib/DemoLib.dll" ] && echo "== lib\\DemoLib.dll is back: the factory restored it from its distributive"
echo "== Start-up debug log: $app/tavrix.lintra.log"
iconv -f CP866 -t UTF-8 < tavrix.lintra.log
echo "== distpack check after the start:"
distpack check "$(winpath "$app")" | sed 's/^/   /'
checked="${PIPESTATUS[0]}"
[ "$code" -eq 0 ] && exit "$checked"
exit "$code"
