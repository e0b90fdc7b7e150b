#!/usr/bin/env bash
# The root key pair, the statement of signing keys (keys issue / keys show) and the root
# keys in loader.exe, end to end; the statement's signature cross-checked both ways with
# Python's cryptography package (tests/dist/xcheck_statement.py).
#   distpack-keys.sh BUILD_DIR VERSIONED_DLL
set -uo pipefail
build="$1"; verdll="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/distpack-lib.sh"
py="$(command -v python3)"
export ORVEL_TEST_PASS=root-secret

# The root pair: sealed, refused twice without --force.
dp keygen --root "$(w "$work/root")" --passphrase-env ORVEL_TEST_PASS
expect 0 "Root public key:  " "keygen --root"
[[ "$OUT" == *"protected by the passphrase"* ]] || fail "keygen --root: not protected: $OUT"
[ "$(head -c 4 "$work/root/root.key")" = "ORSK" ] || fail "root.key is no root private key"
[ "$(head -c 4 "$work/root/root.pub")" = "ORPK" ] || fail "root.pub is no root public key"
[ ! -e "$work/root/private.key" ] || fail "keygen --root made an RSA pair too"
dp keygen --root "$(w "$work/root")"
expect 2 "already exists; --force replaces it" "keygen --root again"
dp keygen --root "$(w "$work/root2")"
expect 0 "stored unprotected" "keygen --root without a passphrase warns"
dp keygen "$(w "$work/k1")"; expect 0 "ed25519.pub" "keygen k1"
dp keygen "$(w "$work/k2")"; expect 0 "ed25519.pub" "keygen k2"
id_of() { dd if="$1" bs=1 skip=8 count=8 2>/dev/null | od -An -tx1 | tr -d ' \n' | tr a-f A-F; }
k1="$(id_of "$work/k1/ed25519.pub")"; k2="$(id_of "$work/k2/ed25519.pub")"
root="$(w "$work/root/root.key")"; stmt="$work/signing-keys.statement"; wstmt="$(w "$stmt")"

# issue: sequence 1, then one more by default; never one that is not above the last.
dp keys issue --root "$root" --add "$(w "$work/k1/ed25519.pub")" --out "$wstmt" --passphrase-env ORVEL_TEST_PASS
expect 0 "sequence 1, signed by root key" "issue 1"
out="$("$py" "$here/xcheck_statement.py" check "$stmt" "$work/root/root.pub")" ||
  fail "xcheck: our statement does not verify with the cryptography package: $out"
[[ "$out" == *"sequence 1,"*"keys $k1:0, revoked -"* ]] || fail "xcheck reads: $out"
dp keys issue --root "$root" --add "$(w "$work/k1/ed25519.pub")" "$(w "$work/k2/ed25519.pub")" \
  --not-after 2031-12-31 --out "$wstmt" --passphrase-env ORVEL_TEST_PASS
expect 0 "sequence 2," "issue 2 by default"
dp keys issue --root "$root" --add "$(w "$work/k2/ed25519.pub")" --revoke "$k1" --sequence 2 --out "$wstmt" \
  --passphrase-env ORVEL_TEST_PASS
expect 2 "--sequence 2 is not above 2" "issue with an old sequence"
dp keys issue --root "$root" --add "$(w "$work/k2/ed25519.pub")" --revoke "$k1" --sequence 5 --out "$wstmt" \
  --passphrase-env ORVEL_TEST_PASS
expect 0 "revoked key $k1" "issue 5 revoking k1"
out="$("$py" "$here/xcheck_statement.py" check "$stmt" "$work/root/root.pub")" || fail "xcheck 5: $out"
[[ "$out" == *"sequence 5,"*"keys $k2:0, revoked $k1"* ]] || fail "xcheck reads 5: $out"
"$py" "$here/xcheck_statement.py" check "$stmt" "$work/root2/root.pub" >/dev/null && fail "xcheck: another root verifies"
cp "$stmt" "$work/saved.statement"
dp keys issue --root "$root" --add "$(w "$work/k2/ed25519.pub")" --out "$wstmt"
expect 2 "is protected by a passphrase, and none was given" "issue without the passphrase"
cmp -s "$stmt" "$work/saved.statement" || fail "a refused issue changed the statement"
for bad in "--revoke 12345" "--not-after 2031-02-30" "--sequence 0"; do
  dp keys issue --root "$root" --add "$(w "$work/k2/ed25519.pub")" $bad --out "$(w "$work/other.statement")" \
    --passphrase-env ORVEL_TEST_PASS
  [ "$RC" = 2 ] || fail "issue $bad: exit $RC: $OUT"
done
dp keys issue --root "$(w "$work/k1/ed25519.key")" --add "$(w "$work/k2/ed25519.pub")" --out "$(w "$work/x.statement")"
expect 2 "is not a root private key file" "a signing key as root"
dp keys issue --root "$root" --add "$(w "$work/k1/ed25519.pub")" --revoke "$k1" --out "$(w "$work/x.statement")" \
  --passphrase-env ORVEL_TEST_PASS
expect 2 "twice (a key is listed once, or revoked)" "listed and revoked"

# show, with and without a loader holding the root keys.
cp "$loader" "$work/loader.exe"; wloader="$(w "$work/loader.exe")"
dp keys show "$wstmt"
expect 0 "Sequence: 5" "show"
[[ "$OUT" == *"Signing key $k2, valid"* && "$OUT" == *"Revoked key $k1"* && "$OUT" == *"not checked"* ]] ||
  fail "show: $OUT"
dp embed-key "$wloader" "$(w "$work/root2/root.pub")" "$(w "$work/root/root.pub")"
expect 0 "written into" "embed-key two root keys"
wrun "$work/loader.exe"
expect 1 "Root public keys: Ed25519, key IDs $(id_of "$work/root2/root.pub"), $(id_of "$work/root/root.pub")" "loader.exe tells its root keys"
dp keys show "$wstmt" --loader "$wloader"
expect 0 "Root signature: valid, root key" "show with the loader"
dp keys show "$wstmt" --loader "$(w "$work/root2/root.pub")"
expect 1 "Root signature: invalid: not signed by a root key" "show with another root key"
dpj keys show "$wstmt" --loader "$wloader" --json
[ "$RC" = 0 ] && [ "$(json_field 'd["sequence"]')" = 5 ] && [ "$(json_field 'd["verified"]')" = valid ] &&
  [ "$(json_field 'd["revoked"][0]["key-id"]')" = "$k1" ] || fail "show --json: $JSON"
# --remove-strong-key: the program is changed only when the resource is gone when read back.
# Wine's UpdateResource reports success for a deletion and keeps the resource, so under
# Wine this is the refusal, with the program unchanged; on Windows the strong key goes.
cp "$loader" "$work/strong.exe"
dp embed-key "$(w "$work/strong.exe")" "$(w "$work/k1/ed25519.pub")"; expect 0 "StrongKey" "a strong loader"
cp "$work/strong.exe" "$work/strong.before"
dp embed-key "$(w "$work/strong.exe")" "$(w "$work/root/root.pub")" --remove-strong-key
if [ "$RC" = 0 ]; then
  expect 0 "Resource \"StrongKey\" removed" "remove the strong key"
  dp keys show "$wstmt" --loader "$(w "$work/strong.exe")"; expect 0 "Root signature: valid" "the root key in"
else
  expect 2 "The resource \"StrongKey\" cannot be removed from" "remove the strong key (Wine keeps it)"
  cmp -s "$work/strong.exe" "$work/strong.before" || fail "a refused removal changed the program"
fi
dp embed-key "$wloader" "$(w "$work/root/root.key")"
expect 2 "holds a root private key" "embed-key a root private key"
printf 'OKST' > "$work/cut.statement"
dp keys show "$(w "$work/cut.statement")"
expect 2 "is truncated (4 of at least 96 bytes)" "show a cut statement"

# The other way: a statement made by the cryptography package, verified by distpack
# through a loader holding that package's root key.
"$py" "$here/xcheck_statement.py" make "$work/py" 9 >/dev/null || fail "xcheck make"
cp "$loader" "$work/pyloader.exe"
dp embed-key "$(w "$work/pyloader.exe")" "$(w "$work/py/root.pub")"; expect 0 "RootKey" "embed python root"
dp keys show "$(w "$work/py/signing-keys.statement")" --loader "$(w "$work/pyloader.exe")"
expect 0 "Root signature: valid" "python's statement"
[[ "$OUT" == *"Sequence: 9"* && "$OUT" == *"valid until 2031-12-31"* ]] || fail "python's statement read: $OUT"

# ---- verify and check under a loader with root keys and no strong key
app="$work/App/bin"; mkdir -p "$app/lib"; cp "$verdll" "$app/lib/x.dll"
dist="$work/App/.dist/lib/x.dll.5.1.2.3.dist"; appstmt="$(w "$work/App/.dist/signing-keys.statement")"
dp pack --key "$(w "$work/k1/private.key")" --app "$(w "$app")" "$(w "$app/lib/x.dll")"; expect 0 ".sig" "pack with k1"
cp "$loader" "$app/loader.exe"
dp embed-key "$(w "$app/loader.exe")" "$(w "$work/k1/public.key")" "$(w "$work/root/root.pub")"
expect 0 "as resource \"RootKey\"" "a loader with the root key"
cp "$loader" "$app/app.exe"
printf '<?xml version="1.0"?>\r\n<application><lintra id="LintraRegistry"><file ver="5.1.2.3">lib\\x.dll</file></lintra></application>\r\n' > "$app/app.xml"
dp verify --key "$(w "$app/loader.exe")" "$(w "$dist")"
expect 1 "Statement of signing keys: invalid: the statement of signing keys" "verify without a statement"
[[ "$OUT" == *"is missing; a loader with root keys accepts no distributive without a valid one"* ]] ||
  fail "verify without a statement: $OUT"
dp check "$(w "$app")"; expect 1 "Signing keys: the statement of signing keys" "check without a statement"
dp lint "$(w "$app")"; expect 1 "no valid statement of signing keys for the root keys of loader.exe" "lint without a statement"
[[ "$OUT" == *"[L043 no-statement]"* ]] || fail "lint: $OUT"
dp keys issue --root "$root" --add "$(w "$work/k1/ed25519.pub")" --sequence 6 --out "$appstmt" --passphrase-env ORVEL_TEST_PASS
expect 0 "sequence 6" "a statement for the application"
dp verify --key "$(w "$app/loader.exe")" "$(w "$dist")"
expect 0 "Strong signature: valid, key ID $k1" "verify under the statement"
[[ "$OUT" == *"Statement of signing keys: statement of signing keys sequence 6 by root key"* ]] || fail "verify: $OUT"
dpj verify --key "$(w "$app/loader.exe")" "$(w "$dist")" --json
[ "$RC" = 0 ] && [ "$(json_field 'd["signatures"][0]["scheme"]')" = statement ] || fail "verify --json: $JSON"
dpj check "$(w "$app")" --json
[ "$RC" = 0 ] && [[ "$(json_field 'd["statement"]')" == "statement of signing keys sequence 6"* ]] || fail "check --json: $JSON"
dp check "$(w "$app")"; expect 0 "Signing keys: statement of signing keys sequence 6" "check under the statement"
[[ "$OUT" == *"lib\\x.dll 5.1.2.3: intact (side file by key $k1)"* ]] || fail "check: $OUT"
dp lint "$(w "$app")"; [[ "$OUT" == *"L043"* ]] && fail "lint under a valid statement: $OUT"
[ -e "$work/App/.dist/signing-keys.sequence" ] && fail "verify, check or lint raised the installation's record"
# publish puts the statement into the source first, and into its index.
dp publish "$(w "$app")" "$(w "$work/Pub")"
expect 0 "added: $(w "$work/Pub/.dist/signing-keys.statement")" "publish the statement"
[[ "${OUT%%$'\n'*}" == *"signing-keys.statement"* ]] || fail "publish: the statement is not first: $OUT"
cmp -s "$work/Pub/.dist/signing-keys.statement" "$work/App/.dist/signing-keys.statement" || fail "publish: statement differs"
grep -q "signing-keys.statement" "$work/Pub/.dist/index.txt" || fail "publish: the index lacks the statement"
dp keys issue --root "$root" --add "$(w "$work/k2/ed25519.pub")" --revoke "$k1" --out "$appstmt" --passphrase-env ORVEL_TEST_PASS
expect 0 "sequence 7" "a statement revoking k1"
dp verify --key "$(w "$app/loader.exe")" "$(w "$dist")"
expect 1 "is made with key $k1, which the statement of signing keys (sequence 7) revokes" "verify under a revoking statement"
cp "$app/lib/x.dll" "$work/x.orig"; printf 'Z' | dd of="$app/lib/x.dll" bs=1 seek=100 conv=notrunc status=none
dp check "$(w "$app")" --restore; expect 1 "which the statement of signing keys (sequence 7) revokes" "check --restore"
cmp -s "$app/lib/x.dll" "$work/x.orig" && fail "check --restore installed a distributive by a revoked key"

[ "$failures" = 0 ] && echo "distpack keys: all passed"
exit $((failures > 0))
