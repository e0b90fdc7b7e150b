#!/usr/bin/env bash
# distpack's strong signature end to end under Wine: the Ed25519 key pair and its
# passphrase, the side file written with each distributive, verify's two verdicts and
# --require-strong, the strong key in loader.exe (embed-key, extract-key, the loader's own
# report), and check under a loader that holds it.
#   distpack-strong.sh BUILD_DIR VERSIONED_DLL
set -uo pipefail
build="$1"; verdll="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/distpack-lib.sh"

id_of() { sed -n 's/.*(key ID \([0-9A-F]\{16\}\).*/\1/p' <<< "$OUT" | head -1; }

# ---- keys: the strong pair beside the RSA pair, its ID, the warning without passphrase
keys="$work/keys"
dp keygen "$(w "$keys")"; expect 0 "Strong public key:  $(w "$keys/ed25519.pub") (key ID" "keygen"
id="$(id_of)"
[ ${#id} = 16 ] || fail "keygen printed no 16-digit key ID: $OUT"
[[ "$OUT" == *"are stored unprotected (no passphrase)"* ]] || fail "no warning for an unprotected key: $OUT"
[ "$(stat -c %s "$keys/ed25519.key")" = 80 ] && [ "$(stat -c %s "$keys/ed25519.pub")" = 48 ] ||
  fail "strong key files of the wrong size"
[ "$(head -c 4 "$keys/ed25519.pub")" = "OPUB" ] || fail "ed25519.pub does not start with OPUB"
# The key ID is the first 8 bytes of the SHA-256 of the 32-byte public key.
want="$(tail -c 32 "$keys/ed25519.pub" | sha256sum | cut -c1-16 | tr a-f A-F)"
[ "$id" = "$want" ] || fail "key ID $id is not the SHA-256 prefix $want of the public key"
dp keygen "$(w "$work/keys2")"; expect 0 "key ID" "a second key pair"
id2="$(id_of)"

# A passphrase from the environment (never the command line): no warning, sealed key.
export ORVEL_TEST_PASS="correct horse"
dp keygen "$(w "$work/locked")" --passphrase-env ORVEL_TEST_PASS; expect 0 "protected by the passphrase" "keygen with a passphrase"
[[ "$OUT" == *"stored unprotected"* ]] && fail "warning for a protected key: $OUT"
[ "$(stat -c %s "$work/locked/ed25519.key")" = 100 ] || fail "the protected key file is not 100 bytes"
dp keygen "$(w "$work/nopass")" --passphrase-env ORVEL_TEST_NOSUCH; expect 2 "holds no passphrase" "missing variable"
[ -e "$work/nopass/private.key" ] && fail "keygen wrote keys without the passphrase it was told to use"

# ---- pack: the side file beside the distributive, in one step
app="$work/App/bin"
mkdir -p "$app/lib"
cp "$verdll" "$app/lib/x.dll"
cp "$verdll" "$app/lib/y.dll"
key="$(w "$keys/private.key")"; pub="$(w "$keys/public.key")"
dist="$work/App/.dist/lib/x.dll.5.1.2.3.dist"
dp pack --key "$key" --app "$(w "$app")" "$(w "$app/lib/x.dll")"
expect 0 "$(w "$dist").sig (strong signature, key ID $id)" "pack writes the side file"
[ "$(stat -c %s "$dist.sig")" = 80 ] && [ "$(head -c 4 "$dist.sig")" = "OSIG" ] || fail "side file of the wrong form"
dp pack --key "$key" --app "$(w "$app")" "$(w "$app/lib/y.dll")"; expect 0 ".sig" "pack y.dll"

# The side file as documented, checked by an Ed25519 of another implementation.
py=""
for p in python3 /usr/bin/python3; do "$p" -c 'import cryptography' 2>/dev/null && { py="$p"; break; }; done
if [ -z "$py" ]; then
  fail "no python3 with the cryptography package (scripts/install-deps.sh installs python3-cryptography)"
else
  out="$("$py" "$here/xcheck_strong.py" "$dist" "$dist.sig" "$keys/ed25519.pub" 'LIB\X.DLL' 5.1.2.3)" ||
    fail "the documented format does not verify the side file: $out"
  "$py" "$here/xcheck_strong.py" "$dist" "$dist.sig" "$keys/ed25519.pub" 'lib\y.dll' 5.1.2.3 >/dev/null &&
    fail "the side file verifies for another path"
  "$py" "$here/xcheck_strong.py" "$dist" "$dist.sig" "$keys/ed25519.pub" 'lib\x.dll' 5.1.2.4 >/dev/null &&
    fail "the side file verifies for another version"
fi
dp verify --key "$pub" "$(w "$dist")"; expect 0 "Strong signature: valid, key ID $id" "verify both"
[[ "$OUT" == *"RSA signature: valid"* && "$OUT" == *"VALID $(w "$dist")"* ]] || fail "verify: $OUT"
dp verify --key "$pub" --require-strong "$(w "$dist")"; expect 0 "VALID" "verify --require-strong"
dpj verify --key "$pub" "$(w "$dist")" --json
[ "$(json_field 'd["signatures"][1]["key-id"] + " " + d["signatures"][1]["trusted-key-id"]')" = "$id $id" ] || fail "verify --json key IDs: $JSON"

# A protected strong key: no passphrase, a wrong one, the right one from a file.
lkey="$(w "$work/locked/private.key")"
dp pack --key "$lkey" --app "$(w "$app")" --root "$(w "$work/L")" "$(w "$app/lib/x.dll")"
expect 2 "is protected by a passphrase, and none was given" "protected key without passphrase"
printf 'wrong horse\r\n' > "$work/wrong.txt"; printf 'correct horse\r\n' > "$work/right.txt"
dp pack --key "$lkey" --passphrase-file "$(w "$work/wrong.txt")" --app "$(w "$app")" --root "$(w "$work/L")" "$(w "$app/lib/x.dll")"
expect 2 "cannot be opened: wrong passphrase" "wrong passphrase"
ls "$work/L/.dist/lib" 2>/dev/null | grep -q . && fail "a refused pack left files: $(ls "$work/L/.dist/lib")"
dp pack --key "$lkey" --passphrase-file "$(w "$work/right.txt")" --app "$(w "$app")" --root "$(w "$work/L")" "$(w "$app/lib/x.dll")"
expect 0 ".sig (strong signature" "the right passphrase"
dp verify --key "$(w "$work/locked/public.key")" "$(w "$work/L/.dist/lib/x.dll.5.1.2.3.dist")"; expect 0 "Strong signature: valid" "verify the protected key's work"
# The RSA private key is sealed by the same passphrase: alone (--no-strong) it is refused
# without it and with a wrong one, and signs with it; an unsealed one is read as before.
[ "$(head -c 4 "$work/locked/private.key")" = OSRA ] || fail "keygen with a passphrase left private.key unsealed"
lpack() { dp pack --key "$lkey" --no-strong --app "$(w "$app")" --root "$(w "$work/N")" "$@" "$(w "$app/lib/x.dll")"; }
lpack; expect 2 "private.key is protected by a passphrase, and none was given" "sealed RSA key without passphrase"
lpack --passphrase-file "$(w "$work/wrong.txt")"; expect 2 "private.key cannot be opened: wrong passphrase" "sealed RSA key, wrong passphrase"
[ -e "$work/N/.dist/lib/x.dll.5.1.2.3.dist" ] && fail "a refused pack wrote a distributive"
lpack --passphrase-file "$(w "$work/right.txt")"; expect 0 ".dist" "sealed RSA key with its passphrase"
dp verify --key "$(w "$work/locked/public.key")" "$(w "$work/N/.dist/lib/x.dll.5.1.2.3.dist")"; expect 0 "VALID" "the sealed key's signature"
cp "$loader" "$work/seal-loader.exe"
dp embed-key "$(w "$work/seal-loader.exe")" "$lkey"; expect 2 "holds a sealed private key" "embed a sealed private key"

# --no-strong: the RSA signature alone, and an old side file goes with the old content.
dp pack --key "$key" --no-strong --app "$(w "$app")" --root "$(w "$work/L")" "$(w "$app/lib/x.dll")"; expect 0 ".dist" "pack --no-strong"
[ -e "$work/L/.dist/lib/x.dll.5.1.2.3.dist.sig" ] && fail "--no-strong left the old side file"
dp verify --key "$pub" "$(w "$work/L/.dist/lib/x.dll.5.1.2.3.dist")"; expect 0 "Strong signature: absent" "legacy-only verifies"
dp verify --key "$pub" --require-strong "$(w "$work/L/.dist/lib/x.dll.5.1.2.3.dist")"; expect 1 ".sig not found" "legacy-only under --require-strong"
dp pack --key "$key" --no-strong --strong-key "$(w "$keys/ed25519.key")" "$(w "$app/lib/x.dll")"; expect 2 "not both" "two strong choices"
mkdir -p "$work/rsaonly"; cp "$keys/private.key" "$keys/public.key" "$work/rsaonly/"
dp pack --key "$(w "$work/rsaonly/private.key")" --app "$(w "$app")" --root "$(w "$work/M")" "$(w "$app/lib/x.dll")"
expect 2 "ed25519.key is missing; give --strong-key ED25519.KEY, or --no-strong" "no strong key beside --key"
dp pack --key "$key" --strong-key "$(w "$work/keys2/ed25519.key")" --app "$(w "$app")" --root "$(w "$work/M")" "$(w "$app/lib/x.dll")"
expect 0 "key ID $id2" "--strong-key names another key"

# ---- verify: every damaged side file is a verdict
bad="$work/bad/.dist/lib"; mkdir -p "$bad"
reset_bad() { cp "$dist" "$dist.sig" "$bad/"; }
bsig="$bad/x.dll.5.1.2.3.dist.sig"
reset_bad; printf '\x01' | dd of="$bsig" bs=1 seek=40 conv=notrunc status=none
dp verify --key "$pub" "$(w "$bad/x.dll.5.1.2.3.dist")"; expect 1 "Strong signature: invalid: the signature in" "flipped signature byte"
[[ "$OUT" == *"RSA signature: valid"* ]] || fail "the RSA verdict is lost: $OUT"
reset_bad; truncate -s 50 "$bsig"
dp verify --key "$pub" "$(w "$bad/x.dll.5.1.2.3.dist")"; expect 1 "is truncated (50 of 80 bytes)" "truncated side file"
reset_bad; cp "$work/M/.dist/lib/x.dll.5.1.2.3.dist.sig" "$bsig"
dp verify --key "$pub" "$(w "$bad/x.dll.5.1.2.3.dist")"; expect 1 "is made with key $id2, not with the trusted key $id" "another key's side file"
# y.dll's genuine pair, renamed to stand for x.dll: the RSA check cannot tell, the strong one can.
cp "$work/App/.dist/lib/y.dll.5.1.2.3.dist" "$bad/x.dll.5.1.2.3.dist"; cp "$work/App/.dist/lib/y.dll.5.1.2.3.dist.sig" "$bsig"
dp verify --key "$pub" "$(w "$bad/x.dll.5.1.2.3.dist")"; expect 1 "does not hold for these bytes as lib\\x.dll version 5.1.2.3" "renamed pair"
[[ "$OUT" == *"RSA signature: valid"* ]] || fail "the renamed pair should pass the RSA check: $OUT"
dp verify --key "$(w "$work/rsaonly/public.key")" --require-strong "$(w "$dist")"; expect 2 "--require-strong needs a strong public key" "no strong key to require"

# S + L in place of the signature's S: the same equation, refused here and by the
# cryptography package (RFC 8032 takes only S < L).
reset_bad
python3 - "$bsig" <<'PY'
import sys
L = 2**252 + 27742317777372353535851937790883648493
b = bytearray(open(sys.argv[1], 'rb').read())
b[48:80] = (int.from_bytes(b[48:80], 'little') + L).to_bytes(32, 'little')
open(sys.argv[1], 'wb').write(b)
PY
dp verify --key "$pub" "$(w "$bad/x.dll.5.1.2.3.dist")"; expect 1 "Strong signature: invalid: the signature in" "S + L"
if [ -n "$py" ]; then
  "$py" "$here/xcheck_strong.py" "$bad/x.dll.5.1.2.3.dist" "$bsig" "$keys/ed25519.pub" 'lib\x.dll' 5.1.2.3 >/dev/null &&
    fail "the cryptography package takes S + L: the cross-check proves nothing"
fi

# ---- strong public keys that are no points of prime order: refused by every reader, no abort
weak_pub() {  # KEYHEX FILE: an "ed25519.pub" of that key, with its right key ID
  python3 -c 'import hashlib,sys; k=bytes.fromhex(sys.argv[1]); open(sys.argv[2],"wb").write(b"OPUB\x01\x01\x00\x00"+hashlib.sha256(k).digest()[:8]+k)' "$1" "$2"
}
mkdir -p "$work/weak"; cp "$keys/public.key" "$work/weak/public.key"
cp "$loader" "$work/weak/loader.exe"
for row in "0100000000000000000000000000000000000000000000000000000000000000 it is the identity" \
           "0000000000000000000000000000000000000000000000000000000000000000 it is a point of small order" \
           "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a it is a point of small order" \
           "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f its encoding is not canonical"; do
  hex="${row%% *}"; why="${row#* }"
  weak_pub "$hex" "$work/weak/ed25519.pub"
  dp embed-key "$(w "$work/weak/loader.exe")" "$(w "$work/weak/public.key")" "$(w "$work/weak/ed25519.pub")"
  expect 2 "holds no usable Ed25519 public key: $why" "embed-key of a weak key ($why)"
  dp verify --key "$(w "$work/weak/public.key")" "$(w "$dist")"
  expect 2 "holds no usable Ed25519 public key: $why" "verify with a weak key ($why)"
done

# ---- the strong key in loader.exe
cp "$loader" "$app/loader.exe"
dp embed-key "$(w "$app/loader.exe")" "$(w "$keys/ed25519.key")"; expect 2 "holds a strong private key" "embed the strong private key"
dp embed-key "$(w "$app/loader.exe")" "$pub" "$(w "$keys/ed25519.pub")"
expect 0 "(key ID $id) written into $(w "$app/loader.exe") as resource \"StrongKey\"" "embed both keys"
[[ "$OUT" == *"resource \"PublicKey\""* ]] || fail "embed-key did not write the RSA key: $OUT"
wrun "$app/loader.exe"; expect 0 "Strong public key: Ed25519, key ID $id; the factory requires both signatures" "loader reports its strong key"
[[ "$OUT" == *"Public key: 512-bit RSA modulus"* ]] || fail "loader lost its RSA key: $OUT"
dp extract-key "$(w "$app/loader.exe")" "$(w "$work/back.key")" --strong "$(w "$work/back.pub")"; expect 0 "(key ID $id) written to" "extract both"
cmp -s "$work/back.pub" "$keys/ed25519.pub" || fail "the strong key read back differs from ed25519.pub"
cmp -s "$work/back.key" "$keys/public.key" || fail "the RSA key read back differs from public.key"
dp verify --key "$(w "$app/loader.exe")" "$(w "$dist")"; expect 0 "Strong signature: valid, key ID $id" "verify with the loader's keys"
cp "$loader" "$work/plain-loader.exe"
wrun "$work/plain-loader.exe"; expect 1 "No strong public key" "a loader without a strong key says so"
dp extract-key "$(w "$app/loader.exe")" "$(w "$work/back3.key")"; expect 0 "key ID $id" "extract-key prints the strong key ID"

# ---- check follows the loader's policy
cp "$loader" "$app/app.exe"
printf '<?xml version="1.0"?>\r\n<application><lintra id="LintraRegistry"><file ver="5.1.2.3">lib\\x.dll</file></lintra></application>\r\n' > "$app/app.xml"
dp check "$(w "$app")"; expect 0 "Strong public key: key ID $id; both signatures must verify" "check under a strong loader"
dpj check "$(w "$app")" --json; [ "$(json_field 'd["strong-key-id"]')" = "$id" ] || fail "check --json strong key: $JSON"
[[ "$OUT" == *"lib\\x.dll 5.1.2.3: intact"* ]] || fail "check: $OUT"
cp "$app/lib/x.dll" "$work/x.orig"; printf 'Z' | dd of="$app/lib/x.dll" bs=1 seek=100 conv=notrunc status=none
cp "$dist.sig" "$work/sig.orig"; rm "$dist.sig"
dp check "$(w "$app")" --restore; expect 1 "distributive invalid: Verification strong signature of distributive file" "check without the side file"
cmp -s "$app/lib/x.dll" "$work/x.orig" && fail "check --restore installed a distributive without its side file"
cp "$work/sig.orig" "$dist.sig"
dp check "$(w "$app")" --restore; expect 0 "restored" "check --restore with both signatures"
cmp -s "$app/lib/x.dll" "$work/x.orig" || fail "the restored x.dll is not the original"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
