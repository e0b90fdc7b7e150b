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

# Distributives of the versioned components, signed with both schemes by keys made for
# this run (the strong private key sealed with a passphrase from the environment); both
# public keys go into the application's loader.exe, where the factory looks for them. The
# distributives and their .sig side files live in .dist beside the application folder,
# as the factory expects.
winpath() { local p="${1//\//\\}"; echo "Z:$p"; }
distpack() {
  orvel_wine "$build/tools/distpack/distpack.exe" "$@" </dev/null 2>&1 | tr -d '\r' | iconv -f CP866 -t UTF-8
  return "${PIPESTATUS[0]}"
}
keys="$build/demo-keys"
rm -rf "$keys" "$build/.dist"
export ORVEL_DEMO_PASSPHRASE="demo passphrase of this run"
distpack keygen "$(winpath "$keys")" --passphrase-env ORVEL_DEMO_PASSPHRASE | grep "Strong public key" |
  sed 's/^/== keygen: /' || { echo "demo: distpack keygen failed" >&2; exit 1; }
cp "$build/tools/loader/loader.exe" "$app/loader.exe"
distpack embed-key "$(winpath "$app/loader.exe")" "$(winpath "$keys/public.key")" "$(winpath "$keys/ed25519.pub")" \
  >/dev/null || exit 1
echo "== loader.exe now says:"
orvel_wine "$app/loader.exe" </dev/null 2>&1 | tr -d '\r' | sed 's/^/   /'
pack() {  # FILE VERSION [OPTIONS...]
  local file="$1" version="$2"; shift 2
  distpack pack --key "$(winpath "$keys/private.key")" --passphrase-env ORVEL_DEMO_PASSPHRASE \
    --app "$(winpath "$app")" --version "$version" "$@" "$(winpath "$app/$file")"
}
for f in "loader.ini 5.2.0.17" "lib/DemoLib.dll 1.0.0.3"; do
  set -- $f
  pack "$1" "$2" >/dev/null || { echo "demo: packing $1 failed" >&2; exit 1; }
done
run_host() {  # the application's start-up and page; "-debug" writes tavrix.lintra.log
  (cd "$app" && orvel_wine ./tavrix.exe -debug --title "Таврикс" --slaves html,none page.js </dev/null 2>/dev/null |
     iconv -f CP866 -t UTF-8; exit "${PIPESTATUS[0]}")
}

# A forgery first: someone who can write .dist and holds the RSA private key (a stand-in
# for a factored 512-bit key) but not the strong key replaces DemoLib.dll's distributive
# with one of another library, RSA-signed, without a side file.
dist="$build/.dist/lib/DemoLib.dll.1.0.0.3.dist"
cp "$dist" "$build/genuine.dist"; cp "$dist.sig" "$build/genuine.dist.sig"
cp "$app/lib/XSLHelper.dll" "$app/lib/DemoLib.dll"
pack lib/DemoLib.dll 1.0.0.3 --no-strong --force >/dev/null || { echo "demo: forging failed" >&2; exit 1; }
rm "$app/lib/DemoLib.dll"
echo "== lib\\DemoLib.dll deleted, its distributive forged with the RSA key alone; distpack check:"
distpack check "$(winpath "$app")" | sed 's/^/   /'
echo "== Start-up with the forged distributive:"
run_host >/dev/null
echo "   exit code $?; lib\\DemoLib.dll $([ -f "$app/lib/DemoLib.dll" ] && echo "INSTALLED (wrong)" || echo "not installed")"
iconv -f CP866 -t UTF-8 < "$app/tavrix.lintra.error.log" | sed 's/^/   error log: /'
iconv -f CP866 -t UTF-8 < "$app/tavrix.lintra.log" | grep '^Файл ' | sed 's/^/   the factory: /'
rm -f "$app/tavrix.lintra.error.log"

# The genuine pair back: the factory restores the file at start-up, and the page script
# then creates its class from the restored file.
cp "$build/genuine.dist" "$dist"; cp "$build/genuine.dist.sig" "$dist.sig"
echo "== the genuine distributive and its side file back; distpack check before the start:"
distpack check "$(winpath "$app")" | sed 's/^/   /'

echo "== Demo application: $app"
echo "== Host: tavrix.exe, bootstrap tavrix.xml, page script page.js"
cd "$app"
# Under a display (DISPLAY set) the splash window shows the start-up's progress.
run_host
code=$?
[ -f "$app/lib/DemoLib.dll" ] && echo "== lib\\DemoLib.dll is back: the factory restored it from its distributive"
# The factory's own line for the file it restored (on standard output and in the log).
restored="$(iconv -f CP866 -t UTF-8 < tavrix.lintra.log | grep '^Файл .*DemoLib.dll.*восстановлен из')"
echo "== the factory's line: $restored"
[ -n "$restored" ] || { echo "demo: the start-up wrote no line for the file it restored" >&2; code=1; }
echo "== Start-up debug log: $app/tavrix.lintra.log"
iconv -f CP866 -t UTF-8 < tavrix.lintra.log
echo "== distpack check after the start:"
distpack check "$(winpath "$app")" | sed 's/^/   /'
checked="${PIPESTATUS[0]}"

# One rotation of the signing key. loader.exe takes a root key in place of its strong key
# (once: a fresh loader.exe, since Wine does not remove a resource); from then on the statement of signing keys in .dist says which keys sign, and
# loader.exe stays byte for byte the same while the key changes: the statement lists the
# old key, then old and new, the distributives are re-signed with the new key, then the
# statement revokes the old one. (The demo's registry names no shared folder, so each
# statement is issued straight into .dist, where a shared copy would put it.)
echo "== Rotation of the signing key under a root key"
rootkeys="$build/demo-root"; newkeys="$build/demo-keys-new"; stmt="$build/.dist/signing-keys.statement"
rm -rf "$rootkeys" "$newkeys" "$stmt" "$build/.dist/signing-keys.sequence"
distpack keygen --root "$(winpath "$rootkeys")" --passphrase-env ORVEL_DEMO_PASSPHRASE | sed 's/^/   /'
# A loader with the RSA key and the root key, and no strong key (the one time it changes).
cp "$build/tools/loader/loader.exe" "$app/loader.exe"
distpack embed-key "$(winpath "$app/loader.exe")" "$(winpath "$keys/public.key")" "$(winpath "$rootkeys/root.pub")" |
  sed 's/^/   /'
orvel_wine "$app/loader.exe" </dev/null 2>&1 | tr -d '\r' | grep "Root public keys" | sed 's/^/   loader.exe: /'
loader_before="$(sha256sum < "$app/loader.exe")"
cp "$app/lib/DemoLib.dll" "$build/DemoLib.dll.keep"
key_id() { od -An -tx1 -j8 -N8 "$1" | tr -d ' \n' | tr a-f A-F; }
issue() {
  distpack keys issue --root "$(winpath "$rootkeys/root.key")" --passphrase-env ORVEL_DEMO_PASSPHRASE \
    --out "$(winpath "$stmt")" "$@" | sed 's/^/   /'
}
repack() {  # the versioned files signed with the strong key in $1
  local strong="$1"
  cp "$build/DemoLib.dll.keep" "$app/lib/DemoLib.dll"
  for f in "loader.ini 5.2.0.17" "lib/DemoLib.dll 1.0.0.3"; do
    set -- $f
    pack "$1" "$2" --strong-key "$(winpath "$strong")" --force >/dev/null || { echo "demo: re-packing $1 failed" >&2; exit 1; }
  done
}
restart() {  # lib\DemoLib.dll deleted, the application started; $1: "restored" or "refused" expected
  rm -f "$app/lib/DemoLib.dll" "$app/tavrix.lintra.error.log"
  run_host >/dev/null
  local rc=$? got=refused
  [ -f "$app/lib/DemoLib.dll" ] && got=restored
  echo "   start-up: exit code $rc, lib\\DemoLib.dll $got"
  grep -a "strong check" "$app/tavrix.lintra.log" | sed 's/^.*TLintraFactory.Init: /   log: /'
  [ -f "$app/tavrix.lintra.error.log" ] && iconv -f CP866 -t UTF-8 < "$app/tavrix.lintra.error.log" | sed 's/^/   error log: /'
  [ "$got" = "$1" ] || { echo "demo: expected $1" >&2; rotation_failed=1; }
}
rotation_failed=0
echo "-- 1. the statement lists the old signing key $(key_id "$keys/ed25519.pub")"
issue --add "$(winpath "$keys/ed25519.pub")"
restart restored
echo "-- 2. a new signing key; the statement lists old and new"
distpack keygen "$(winpath "$newkeys")" --passphrase-env ORVEL_DEMO_PASSPHRASE | grep "Strong public key" | sed 's/^/   /'
issue --add "$(winpath "$keys/ed25519.pub")" "$(winpath "$newkeys/ed25519.pub")"
restart restored
echo "-- 3. the distributives re-signed with the new key"
repack "$newkeys/ed25519.key"
restart restored
echo "-- 4. the statement keeps the new key only and revokes the old one"
issue --add "$(winpath "$newkeys/ed25519.pub")" --revoke "$(key_id "$keys/ed25519.pub")"
restart restored
distpack keys show "$(winpath "$stmt")" --loader "$(winpath "$app/loader.exe")" | sed 's/^/   /'
echo "-- a distributive signed again with the old key is refused"
repack "$keys/ed25519.key"
restart refused
repack "$newkeys/ed25519.key"
restart restored
if [ "$(sha256sum < "$app/loader.exe")" = "$loader_before" ]; then
  echo "== loader.exe is the same file through the whole rotation"
else
  echo "demo: loader.exe changed during the rotation" >&2; rotation_failed=1
fi
[ "$rotation_failed" -eq 0 ] || exit 1
[ "$code" -eq 0 ] && exit "$checked"
exit "$code"
