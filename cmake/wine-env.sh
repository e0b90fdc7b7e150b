# Shared Wine environment of the build: sourced by the wrapper and the scripts.
: "${ORVEL_BUILD_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
export WINEPREFIX="${ORVEL_WINEPREFIX:-$ORVEL_BUILD_DIR/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# The system's real locale for Wine: ANSI code page 1251, OEM 866, Russian system texts.
# (Passed to wine through env only, so this shell does not complain about it.)
ORVEL_WINE_LOCALE=ru_RU.UTF-8
# Wine names Unix files in the character set of the Unix locale: without a glibc locale
# of that name, non-ASCII (Cyrillic) file names cannot be created at all. The locale is
# compiled once into the build folder when the system has none.
orvel_unix_locale() {
  locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' && return 0
  local dir="$ORVEL_BUILD_DIR/locale"
  if [ ! -f "$dir/ru_RU.UTF-8/LC_CTYPE" ] && command -v localedef >/dev/null 2>&1 \
     && [ -f /usr/share/i18n/locales/ru_RU ]; then
    mkdir -p "$dir"
    ( flock 9
      [ -f "$dir/ru_RU.UTF-8/LC_CTYPE" ] || localedef -i ru_RU -f UTF-8 "$dir/ru_RU.UTF-8" >/dev/null 2>&1
    ) 9>"$dir.lock"
  fi
  if [ -f "$dir/ru_RU.UTF-8/LC_CTYPE" ]; then export LOCPATH="$dir"; fi
  return 0
}
orvel_unix_locale
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# The size of every virtual display and Wine desktop the tests make. Wine keeps one
# display configuration for all the desktops of a prefix: a desktop made with another
# size while a test runs elsewhere changes that test's monitor rectangle under it (and
# not its work area), so windows are centred on a screen the test does not see. The size
# is the one Wine gives processes without a display, which run meanwhile as well.
ORVEL_WINE_SCREEN=1024x768

# Creates and warms the prefix once; wine's first process starts services that would
# otherwise inherit our stdio and keep a pipeline open forever.
orvel_wine_prefix_ready() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    ( flock 9
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        env LC_ALL=$ORVEL_WINE_LOCALE wineboot -i </dev/null >/dev/null 2>&1
        wineserver -w </dev/null >/dev/null 2>&1
      fi
    ) 9>"$WINEPREFIX.lock" || return 1
  fi
  return 0
}

# Keeps one wineserver alive and starts the prefix's services under it with our stdio
# detached, so no later process of a pipeline inherits them.
orvel_wineserver_start() {
  orvel_wine_prefix_ready || return 1
  ( setsid wineserver -p </dev/null >/dev/null 2>&1 & )
  env LC_ALL=$ORVEL_WINE_LOCALE wineboot </dev/null >/dev/null 2>&1
}

# Fails with a clear line when one of the named programs is missing: orvel_require_tools
# NAME TOOL...
orvel_require_tools() {
  local who="$1" tool; shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$who: $tool is missing"; return 1; }
  done
}

# A fresh application folder under the build tree with the host program as its app.exe,
# removed when the script exits: orvel_host_app NAME sets $app. The test's settings name
# the host program in ORVEL_HOST_EXE.
orvel_host_app() {
  : "${ORVEL_HOST_EXE:?the host program, set by the test}"
  app="$(mktemp -d "$ORVEL_BUILD_DIR/$1.XXXXXX")" || return 1
  trap 'rm -rf "$app"' EXIT
  cp "$ORVEL_HOST_EXE" "$app/app.exe"
}

orvel_wine() {
  env LC_ALL=$ORVEL_WINE_LOCALE wine "$@"
}

# The temporary folder of a prefix (its user's Temp; WINEPREFIX when none is named), ""
# when it has none yet.
orvel_prefix_temp() {
  find "${1:-$WINEPREFIX}/drive_c/users" -mindepth 2 -maxdepth 2 -type d -name Temp 2>/dev/null | head -n 1
}

# What the folder TEMP holds that the sorted list in the file BEFORE did not (nothing for
# TEMP ""): orvel_temp_left TEMP BEFORE
orvel_temp_left() {
  [ -n "$1" ] || return 0
  ls -A "$1" | sort | comm -13 "$2" -
}

orvel_wineserver_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
