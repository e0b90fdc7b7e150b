#!/usr/bin/env bash
# A registry file outside the application folder: a start-up names its distributive with
# "..\" after ".dist\" (beside the file) and its strong signature binds that path. The
# start-up, distpack verify, check and lint must say the same of each pair: a table of
# registry paths and side files, each run through all four.
#   outside-path.sh BUILD_DIR VERSIONED_DLL HOST_EXE
set -uo pipefail
build="$1"; verdll="$2"; host="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/distpack-lib.sh"
py="$(command -v python3)"
"$py" -c 'import cryptography' 2>/dev/null || { echo "FAIL: the side files are signed with Python's cryptography package"; exit 1; }

new_host_app
dp manifest "$wapp"; expect 0 "x.dll" "manifest"
others="$(grep -v 'x\.dll' <<< "$OUT")"
dp pack --key "$key" --app "$wapp" "$(w "$app/lib/x.dll")"; expect 0 ".sig" "pack x.dll"
# The files outside: beside the application folder, and further up the same drive.
mkdir -p "$work/App/data" "$work/elsewhere"
cp "$verdll" "$work/App/data/y.dll"; cp "$verdll" "$work/elsewhere/z.dll"

# A side file for dist that binds the path rel (the documented statement, signed with the
# strong private key by the cryptography package).
sign_for() {
  "$py" - "$work/keys/ed25519.key" "$1" "$2" 5.1.2.3 <<'PY'
import hashlib, struct, sys
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
key, dist, rel, ver = sys.argv[1:5]
k = open(key, 'rb').read()
path, v = rel.upper().encode('cp1251'), ver.encode('ascii')
statement = (b'OrvelLib distributive 1\x00' + hashlib.sha512(open(dist, 'rb').read()).digest() +
             struct.pack('<I', len(path)) + path + struct.pack('<I', len(v)) + v)
open(dist + '.sig', 'wb').write(b'OSIG\x01\x01\x00\x00' + k[8:16] + Ed25519PrivateKey.from_private_bytes(k[48:80]).sign(statement))
PY
}
# The distributive of an outside file where a start-up looks for it: the genuine packed
# bytes (packed with the file's own folder as application folder), the side file made anew.
place_dist() {
  local file="$1" dist="$2"
  dp pack --key "$key" --no-strong --app "$(w "$(dirname "$file")")" --root "$(w "$work/packed")" "$(w "$file")"
  expect 0 ".dist" "pack $(basename "$file")"
  cp "$work/packed/.dist/$(basename "$file").5.1.2.3.dist" "$dist"
}
place_dist "$work/App/data/y.dll" "$work/App/data/y.dll.5.1.2.3.dist"
place_dist "$work/elsewhere/z.dll" "$work/elsewhere/z.dll.5.1.2.3.dist"
xdist="$work/App/.dist/lib/x.dll.5.1.2.3.dist"
cp "$xdist.sig" "$work/x.sig.genuine"

damage() { printf 'Z' | dd of="$1" bs=1 seek=100 conv=notrunc status=none; }

# registry path | installed file | its distributive | the path a start-up binds | the path
# the side file binds ("-": pack's own) | the start-up's verdict, which the tools must
# share: "valid" restores the file, "refused" ends the start-up on the side file.
cases="$(cat <<ROWS
lib\\x.dll|$app/lib/x.dll|$xdist|lib\\x.dll|-|valid
lib\\x.dll|$app/lib/x.dll|$xdist|lib\\x.dll|x.dll|refused
..\\data\\y.dll|$work/App/data/y.dll|$work/App/data/y.dll.5.1.2.3.dist|..\\data\\y.dll|..\\data\\y.dll|valid
..\\data\\y.dll|$work/App/data/y.dll|$work/App/data/y.dll.5.1.2.3.dist|..\\data\\y.dll|y.dll|refused
..\\data\\y.dll|$work/App/data/y.dll|$work/App/data/y.dll.5.1.2.3.dist|..\\data\\y.dll|data\\y.dll|refused
$(w "$work/elsewhere/z.dll")|$work/elsewhere/z.dll|$work/elsewhere/z.dll.5.1.2.3.dist|..\\..\\elsewhere\\z.dll|..\\..\\elsewhere\\z.dll|valid
$(w "$work/elsewhere/z.dll")|$work/elsewhere/z.dll|$work/elsewhere/z.dll.5.1.2.3.dist|..\\..\\elsewhere\\z.dll|z.dll|refused
ROWS
)"
registry() {
  printf '<?xml version="1.0"?>\r\n<application>\r\n<lintra id="LintraRegistry">\r\n%s\r\n%s\r\n</lintra>\r\n</application>\r\n' \
    "$others" "$1" > "$app/registry.xml"
}
while IFS='|' read -r path file dist named binds verdict; do
  what="$path, side file for $binds"
  refusal="does not hold for these bytes as $named version 5.1.2.3"
  registry "<file ver=\"5.1.2.3\" has-tlb=\"false\">$path</file>"
  if [ "$binds" = - ]; then cp "$work/x.sig.genuine" "$dist.sig"; else sign_for "$dist" "$binds"; fi

  # The start-up, the reference.
  damage "$file"; start_app
  [ "$TIMED_OUT" = 0 ] || fail "$what: the start-up did not end within 100 s"
  if [ "$verdict" = valid ]; then
    [[ "$OUT" == *started* ]] && cmp -s "$file" "$verdll" || fail "$what: the start-up did not restore the file: $OUT"
  else
    [[ "$OUT" != *started* ]] || fail "$what: the start-up went on: $OUT"
    grep -qF "$refusal" "$errlog" 2>/dev/null || fail "$what: the error log lacks \"$refusal\": $(cat "$errlog" 2>&1)"
  fi
  # verify, given the application's loader (whose folder names the distributive), and
  # given --app with a key file.
  for how in "--key $(w "$app/loader.exe")" "--key $(w "$work/keys/public.key") --app $wapp"; do
    # shellcheck disable=SC2086
    dp verify $how "$(w "$dist")"
    if [ "$verdict" = valid ]; then expect 0 "Strong signature: valid" "$what: verify $how"
    else expect 1 "Strong signature: invalid: the signature in" "$what: verify $how"; [[ "$OUT" == *"$refusal"* ]] || fail "$what: verify $how: $OUT"; fi
  done
  # check --restore and lint.
  damage "$file"
  dp check "$wapp" --restore
  if [ "$verdict" = valid ]; then
    expect 0 "5.1.2.3: differs from" "$what: check"; [[ "$OUT" == *"; restored"* ]] || fail "$what: check did not restore: $OUT"
  else
    expect 1 "5.1.2.3: distributive invalid: Verification strong signature" "$what: check"; [[ "$OUT" == *"$refusal"* ]] || fail "$what: check: $OUT"
  fi
  damage "$file"
  dp lint "$wapp"
  if [ "$verdict" = valid ]; then
    expect 1 "[L042 differs-from-distributive]" "$what: lint"; [[ "$OUT" != *L041* ]] || fail "$what: lint: $OUT"
  else
    expect 1 "[L041 distributive-invalid]" "$what: lint"; [[ "$OUT" == *"$refusal"* ]] || fail "$what: lint: $OUT"
  fi
  cp "$verdll" "$file"
done <<< "$cases"

# A distributive outside any folder .dist is named only from its application folder:
# without one verify cannot check its side file as a start-up would, and one that no
# start-up of the application reads is no distributive of it.
ydist="$work/App/data/y.dll.5.1.2.3.dist"; sign_for "$ydist" '..\data\y.dll'
dp verify --key "$(w "$work/keys/public.key")" "$(w "$ydist")"
expect 2 "lies outside a folder .dist" "verify without an application folder"; [[ "$OUT" == *"give --app APPDIR"* ]] || fail "verify without --app: $OUT"
cp "$ydist" "$ydist.sig" "$app/"
dp verify --key "$(w "$app/loader.exe")" "$(w "$app/y.dll.5.1.2.3.dist")"
expect 1 "is no distributive a start-up of $wapp\\ reads (that of $(w "$app/y.dll") is" "verify of a distributive no start-up reads"
rm "$app/y.dll.5.1.2.3.dist" "$app/y.dll.5.1.2.3.dist.sig"

# A file on another drive has no distributive name: the start-up refuses it, and so do
# check and lint, with its reason.
other='C:\orvel-outside-path-test\w.dll'
registry "<file ver=\"5.1.2.3\" has-tlb=\"false\">$other</file>"
start_app
[[ "$OUT" != *started* ]] || fail "another drive: the start-up went on: $OUT"
noname="File $other is not on the drive of the folder $wapp\\ and has no distributive name"
grep -qF "$noname" "$errlog" 2>/dev/null || fail "another drive: the error log lacks \"$noname\": $(cat "$errlog" 2>&1)"
dp check "$wapp"; expect 1 "$other 5.1.2.3: distributive missing: $noname (start-up will fail)" "another drive: check"
dpj check "$wapp" --json
[ "$RC" = 1 ] && [ "$(json_field 'd["files"][-1]["verdict"]')" = "distributive missing" ] || fail "another drive: check --json: $JSON"
dp lint "$wapp"; expect 1 "$other has no distributive, and a start-up that checks it fails: $noname [L040 distributive-missing]" "another drive: lint"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
