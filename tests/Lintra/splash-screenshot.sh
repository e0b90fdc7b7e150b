#!/usr/bin/env bash
# The splash window as a user sees it, under a virtual display inside Wine's virtual
# desktop: a short message with progress 3 of 8, and a message too wide for the label
# (cut at its end with "..."). The screenshots go to build/screenshots; the pictures are
# checked where the logo, the label and the progress bar must be drawn.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${ORVEL_BUILD_DIR:?}"
source "$here/../../cmake/wine-env.sh"
orvel_wine_prefix_ready || exit 125
orvel_require_tools splash-screenshot xvfb-run import convert || exit 1
shots="$ORVEL_BUILD_DIR/screenshots"
mkdir -p "$shots"
work="$(mktemp -d "$ORVEL_BUILD_DIR/splashshot.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "${ORVEL_SPLASH_SHOW_EXE:?the splash program, set by the test}" "$work/splash_show.exe"
cat > "$work/inner.sh" <<'SH'
cd "$1"
env LC_ALL=$4 wine explorer /desktop=orvsplash$$,$5 splash_show.exe "$2" 5000 >out.txt 2>err.txt </dev/null &
pid=$!
for i in $(seq 1 150); do grep -q "^label" out.txt 2>/dev/null && break; sleep 0.2; done
sleep 1
import -window root "$3"
wait $pid
SH
status=0
fail() { echo "FAIL: $*"; status=1; }
# Mean of one colour channel (0..255) over a rectangle of a picture.
mean() { convert "$1" -crop "$2" +repage -format "%[fx:int(255*mean.$3+0.5)]" info:; }
spread() { convert "$1" -crop "$2" +repage -format "%[fx:int(255*standard_deviation+0.5)]" info:; }

for kind in progress wide; do
  shot="$shots/splash-$kind.png"
  rm -f "$shot" "$work/out.txt"
  timeout 90 xvfb-run -a -n $((100 + $$ % 20000)) -s "-screen 0 ${ORVEL_WINE_SCREEN}x24" \
    bash "$work/inner.sh" "$work" "$kind" "$shot" "$ORVEL_WINE_LOCALE" "$ORVEL_WINE_SCREEN"
  out="$(iconv -f CP1251 -t UTF-8 < "$work/out.txt" | tr -d '\r')"
  read -r _ x y w h <<<"$(echo "$out" | grep '^shown ')"
  label="$(echo "$out" | sed -n 's/^label //p')"
  if [ -z "${x:-}" ] || [ ! -f "$shot" ]; then fail "$kind: no window or no screenshot: $out $(cat "$work/err.txt")"; continue; fi
  [ "$w" = 229 ] && [ "$h" = 124 ] || fail "$kind: window ${w}x${h}, expected 229x124"
  window="$shots/splash-$kind-window.png"
  convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage "$window"
  convert "$window" -scale 300% "$shots/splash-$kind-window-x3.png"
  # The logo's badge (blue) behind the word, at the picture's place 15,10.
  blue="$(mean "$window" 60x8+100+40 b)"; red="$(mean "$window" 60x8+100+40 r)"
  [ "$blue" -gt $((red + 60)) ] || fail "$kind: no logo where it belongs (mean r=$red b=$blue)"
  # The label's line holds drawn text: it is not one flat colour.
  [ "$(spread "$window" 214x13+8+86)" -gt 10 ] || fail "$kind: the label's line is empty"
  echo "$out" | grep -q '^cleared 1$' || fail "$kind: not hidden after Clear: $out"
  if [ "$kind" = progress ]; then
    [ "$label" = "Проверка файлов" ] || fail "progress: label [$label]"
    # 3 of 8: the left part of the bar is filled, the right part is not.
    filled="$(mean "$window" 40x4+20+108 b)"; empty="$(mean "$window" 40x4+170+108 b)"
    filledr="$(mean "$window" 40x4+20+108 r)"; emptyr="$(mean "$window" 40x4+170+108 r)"
    [ "$filled" != "$empty" ] || [ "$filledr" != "$emptyr" ] || fail "progress: the bar shows no progress"
  else
    case "$label" in
      "Восстанавливаем"*...) ;;
      *) fail "wide: label [$label] not cut with ..." ;;
    esac
    # No position given: the progress bar is hidden, its place one flat colour.
    [ "$(spread "$window" 210x10+9+105)" -le 2 ] || fail "wide: a progress bar is shown"
  fi
  echo "$kind: window at $x,$y ${w}x${h}, label [$label], screenshot $shot"
done
exit $status
