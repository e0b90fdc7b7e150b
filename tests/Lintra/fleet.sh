#!/usr/bin/env bash
# The fleet: CLIENTS client installations (each its own application folder) started
# PARALLEL at a time against one origin nginx behind one caching nginx (proxy_cache with
# proxy_cache_lock), then against the published folder itself. Rounds: the first
# start-up after release 1, a steady one, the first after release 2 (two files at a new
# version), a steady one; then a folder source's first and steady rounds. Each round
# prints the start-ups that succeeded and failed, the requests and body bytes at the
# origin and at the proxy (from their access logs), the bytes read from the folder, and
# the slowest start-up. Fails when a start-up fails, when a steady round sends a body or
# reaches the origin, or when the origin serves a changed distributive more than once.
#   fleet.sh BUILD_DIR CLIENTS PARALLEL
set -uo pipefail
build="$1"; clients="${2:-32}"; parallel="${3:-8}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/web-lib.sh"
run="$here/../../cmake/wine-run.sh"
client="${ORVEL_FLEET_CLIENT:?}"; distpack="${ORVEL_DISTPACK_EXE:?}"; loader="${ORVEL_LOADER_EXE:?}"
packerdll="${ORVEL_PACKER_DLL:?}"

work="$(mktemp -d "$build/fleet.XXXXXX")"
cleanup() { nginx_stop_all; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
dp() { "$run" "$distpack" "$@" </dev/null 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# ---- the publisher's application folder, its key, release 1
pub="$work/pub/App/bin"; www="$work/www"
mkdir -p "$pub" "$www"
dp keygen "$(winpath "$work/keys")" >/dev/null || { echo "FAIL: keygen"; exit 1; }
key="$(winpath "$work/keys/private.key")"
cp "$client" "$pub/app.exe"; cp "$packerdll" "$pub/PackerLib.dll"; cp "$loader" "$pub/loader.exe"
dp embed-key "$(winpath "$pub/loader.exe")" "$(winpath "$work/keys/public.key")" >/dev/null || exit 1
files=(c1.bin c2.bin c3.bin c4.bin c5.bin)
declare -A ver
for f in "${files[@]}"; do head -c 200000 /dev/urandom > "$pub/$f"; ver[$f]=1.0.0.0; done

# registry SOURCE: the bootstrap of an installation (app.xml beside app.exe).
registry() {
  printf '<?xml version="1.0" encoding="windows-1251"?>\r\n<application><lintra id="LintraRegistry">'
  printf '<shared-path timeout="0:00:30">%s</shared-path><file>PackerLib.dll</file>' "$1"
  for f in "${files[@]}"; do printf '<file ver="%s" has-tlb="false">%s</file>' "${ver[$f]}" "$f"; done
  printf '</lintra></application>\r\n'
}
release() {
  registry "unused" > "$pub/app.xml"
  for f in "$@"; do
    dp pack --key "$key" --app "$(winpath "$pub")" --version "${ver[$f]}" "$(winpath "$pub/$f")" >/dev/null ||
      fail "pack $f"
  done
  out="$(dp publish "$(winpath "$pub")" "$(winpath "$www")" --prune)" || fail "publish: $out"
  echo "publish: $(echo "$out" | tail -1)"
}

# ---- origin and caching proxy
origin="$(free_port)"; proxy="$(free_port)"
# The configuration of docs/distribution.md, its places filled in.
servers="$(python3 - "$here/../../docs/distribution.md" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r"<!-- nginx: fleet -->\n```nginx\n(.*?)```\n", text, re.S)
if not m: sys.exit("no nginx configuration in " + sys.argv[1])
print(m.group(1))
PY
)" || { echo "FAIL: $servers"; exit 1; }
servers="${servers//@CACHE@/$work/nginx/cache}"; servers="${servers//@LOGS@/$work/nginx}"
servers="${servers//@ROOT@/$www}"; servers="${servers//@ORIGIN_PORT@/$origin}"; servers="${servers//@PROXY_PORT@/$proxy}"
nginx_conf "$work/nginx" "$servers"
nginx_start "$work/nginx"
wait_port "$origin" && wait_port "$proxy" || { echo "FAIL: nginx did not start"; cat "$work/nginx/error.log"; exit 1; }

# ---- the installations: the program, the packer, the loader with the key, the bootstrap
install_registry() { local i; for ((i = 1; i <= clients; i++)); do registry "$1" > "$work/inst$i/App/bin/app.xml"; done; }
for ((i = 1; i <= clients; i++)); do
  mkdir -p "$work/inst$i/App/bin"
  cp "$pub/app.exe" "$pub/PackerLib.dll" "$pub/loader.exe" "$work/inst$i/App/bin/"
done

# One start-up: "<rc> <milliseconds>" into its folder's result file.
start_one() {
  local dir="$1" t0 t1 rc
  t0=$(date +%s%N)
  (cd "$dir" && "$run" ./app.exe </dev/null >"$dir/out.txt" 2>&1); rc=$?
  t1=$(date +%s%N)
  echo "$rc $(((t1 - t0) / 1000000))" > "$dir/result.txt"
}
export -f start_one; export run

log_lines() { [ -f "$1" ] && wc -l < "$1" || echo 0; }
# round NAME KIND: starts every installation; prints its figures. KIND web or folder.
round() {
  local name="$1" kind="$2" o0 p0 ok=0 bad=0 slow=0 i
  o0=$(log_lines "$work/nginx/origin.log"); p0=$(log_lines "$work/nginx/proxy.log")
  for ((i = 1; i <= clients; i++)); do echo "$work/inst$i/App/bin"; done |
    xargs -P "$parallel" -I{} bash -c 'start_one "$1"' _ {}
  for ((i = 1; i <= clients; i++)); do
    read -r rc ms < "$work/inst$i/App/bin/result.txt"
    if [ "$rc" = 0 ]; then ok=$((ok + 1)); else bad=$((bad + 1)); cat "$work/inst$i/App/bin/out.txt"; fi
    [ "$ms" -gt "$slow" ] && slow=$ms
  done
  tail -n +$((o0 + 1)) "$work/nginx/origin.log" > "$work/round-origin.log"
  tail -n +$((p0 + 1)) "$work/nginx/proxy.log" > "$work/round-proxy.log"
  ORIGIN_REQ=$(wc -l < "$work/round-origin.log"); ORIGIN_BYTES=$(awk '{s += $2} END {print s + 0}' "$work/round-origin.log")
  PROXY_REQ=$(wc -l < "$work/round-proxy.log"); PROXY_BYTES=$(awk '{s += $2} END {print s + 0}' "$work/round-proxy.log")
  # Bytes read from a folder source: the files its copy lines name, at their size.
  FOLDER_BYTES=0
  if [ "$kind" = folder ]; then
    FOLDER_BYTES=$(cat "$work"/inst*/App/bin/out.txt | tr -d '\r' | iconv -f cp866 -t utf-8 |
      sed -n 's/^Копируем "Z:\([^"]*\)" => .*/\1/p' | tr '\\' '/' |
      while read -r f; do stat -c %s "$f"; done | awk '{s += $1} END {print s + 0}')
  fi
  printf '%-26s ok %3d failed %d | origin %4d requests %10d bytes | proxy %4d requests %10d bytes | folder %10d bytes | slowest %5d ms\n' \
    "$name" "$ok" "$bad" "$ORIGIN_REQ" "$ORIGIN_BYTES" "$PROXY_REQ" "$PROXY_BYTES" "$FOLDER_BYTES" "$slow"
  [ "$bad" = 0 ] || fail "$name: $bad start-up(s) failed"
  [ "$ok" = "$clients" ] || fail "$name: $ok of $clients start-ups succeeded"
}
# Each distributive's body at most once at the origin in the round.
once_at_origin() {
  local twice
  twice="$(awk '$1 == 200 && $4 ~ /\.dist$/ {n[$4]++} END {for (u in n) if (n[u] > 1) print u, n[u]}' "$work/round-origin.log")"
  [ -z "$twice" ] || fail "$1: the origin served these more than once: $twice"
}
steady() {
  [ "$ORIGIN_BYTES" = 0 ] || fail "$1: the origin sent $ORIGIN_BYTES bytes"
  [ "$PROXY_BYTES" = 0 ] || fail "$1: the proxy sent $PROXY_BYTES bytes"
  [ "$PROXY_REQ" -le "$clients" ] || fail "$1: $PROXY_REQ requests for $clients start-ups"
  [ "$FOLDER_BYTES" = 0 ] || fail "$1: $FOLDER_BYTES bytes read from the folder"
}

echo "fleet: $clients installations, $parallel at a time; origin :$origin behind proxy :$proxy"
release "${files[@]}"
install_registry "http://127.0.0.1:$proxy"
round "web: release 1, first" web; once_at_origin "release 1"
round "web: steady" web; steady "web steady"
# Release 2: two files at a new version; the installations' registries name it.
for f in c1.bin c2.bin; do head -c 200000 /dev/urandom > "$pub/$f"; ver[$f]=2.0.0.0; done
release c1.bin c2.bin
sleep 1.2  # the proxy's copy of the index is then stale and revalidated
install_registry "http://127.0.0.1:$proxy"
round "web: release 2, first" web; once_at_origin "release 2"
changed=$(awk '$1 == 200 && $4 ~ /\.dist$/' "$work/round-origin.log" | wc -l)
[ "$changed" = 2 ] || fail "release 2: the origin sent $changed distributives, expected the 2 changed ones"
round "web: steady" web; steady "web steady after release 2"
install_registry "$(winpath "$www")"
round "folder: first" folder
round "folder: steady" folder; steady "folder steady"

# distpack lint knows the source: nothing to say of a complete one; a distributive it
# lacks and one it holds in another content are findings.
inst="$(winpath "$work/inst1/App/bin")"
out="$(dp lint "$inst")"; rc=$?
[ "$rc" = 0 ] || fail "lint of a complete source: exit code $rc: $out"
rm "$www/.dist/c3.bin.1.0.0.0.dist"
head -c 100 /dev/urandom >> "$www/.dist/c4.bin.1.0.0.0.dist"
out="$(dp lint "$inst")"
[[ "$out" == *"the source lacks $(winpath "$www")\.dist\c3.bin.1.0.0.0.dist"* ]] || fail "lint: a missing distributive: $out"
[[ "$out" == *"the source holds $(winpath "$www")\.dist\c4.bin.1.0.0.0.dist in another content"* ]] ||
  fail "lint: another content: $out"
echo "lint of the source: $(echo "$out" | grep -c 'the source') finding(s) of the source, as expected"

[ "$failures" = 0 ] && echo "fleet: all rounds as expected" && exit 0
echo "fleet: $failures failure(s)"; exit 1
