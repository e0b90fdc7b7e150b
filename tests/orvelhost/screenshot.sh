#!/usr/bin/env bash
# The host's main window under a virtual display: a page script sets the title through
# the page utility object; the real window's text (read back from the window system)
# must be that title, and a screenshot of Wine's desktop is kept in the build folder.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${ORVEL_BUILD_DIR:?}"
source "$here/../../cmake/wine-env.sh"
orvel_wine_prefix_ready || exit 125
orvel_require_tools screenshot xvfb-run import identify || exit 1

shot="$ORVEL_BUILD_DIR/screenshots/orvelhost-main-window.png"
mkdir -p "$(dirname "$shot")"
rm -f "$shot"
orvel_host_app hostshot || exit 1
# Title "Клиенты: главное окно".
title='\u041a\u043b\u0438\u0435\u043d\u0442\u044b: \u0433\u043b\u0430\u0432\u043d\u043e\u0435 \u043e\u043a\u043d\u043e'
expect="Клиенты: главное окно"
cat > "$app/shot.js" <<JS
var o = new ActiveXObject("OrvelLib.Orvel");
o.SetHostInfo(host.MainForm);
o.SetHostAppTitle("$title");
o.CloseSlaveWindow(1);
host.Echo("window title: " + host.WindowTitle);
JS
cat > "$app/inner.sh" <<'SH'
cd "$1"
desktop="orvelshot$$"
env LC_ALL=$2 wine explorer /desktop=$desktop,$4 app.exe --hold 8000 --slaves html,html,text shot.js \
  >out.txt 2>err.txt </dev/null &
pid=$!
for i in $(seq 1 150); do grep -q "window title" out.txt 2>/dev/null && break; sleep 0.2; done
sleep 1   # let the desktop draw the title bar
import -window root "$3"
wait $pid
SH
timeout 120 xvfb-run -a -s "-screen 0 ${ORVEL_WINE_SCREEN}x24" bash "$app/inner.sh" "$app" "$ORVEL_WINE_LOCALE" "$shot" "$ORVEL_WINE_SCREEN"
line="$(iconv -f CP866 -t UTF-8 < "$app/out.txt" | tr -d '\r')"
status=0
if [ "$line" != "window title: $expect" ]; then
  echo "FAIL: the real main window's title: [$line], expected [window title: $expect]"
  cat "$app/err.txt"
  status=1
fi
size="$(identify -format '%wx%h' "$shot" 2>/dev/null)"
if [ "$size" != "$ORVEL_WINE_SCREEN" ]; then
  echo "FAIL: no $ORVEL_WINE_SCREEN screenshot at $shot ($size)"
  status=1
fi
[ $status -eq 0 ] && echo "main window titled [$expect]; screenshot $shot"
exit $status
