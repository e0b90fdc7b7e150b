#!/usr/bin/env bash
# distpack.exe end to end under Wine.
#   distpack.sh BUILD_DIR VERSIONED_DLL
set -uo pipefail
build="$1"; verdll="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/distpack-lib.sh"

# Little-endian 32-bit integer at byte offset $2 of file $1.
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

# ---- usage
dp;                       expect 2 "No command given" "no command"
dp help;                  expect 0 "distpack pack --key PRIVATE.KEY" "help"
dp frobnicate;            expect 2 "Unknown command \"frobnicate\"" "unknown command"
dp keygen;                expect 2 "takes 1 argument" "keygen without folder"
dp verify x.dist --kee k; expect 2 "Unknown option --kee" "misspelt option"
dp verify --key;          expect 2 "verify: --key" "option without its value"
dp --version;             expect 0 "distpack 1.0.0.0" "version"
# A verb's own usage: its synopsis and its options, nothing of the other verbs.
dp pack --help;           expect 0 "Usage: distpack pack --key PRIVATE.KEY" "pack --help"
[[ "$OUT" == *"--root ROOTDIR"* && "$OUT" != *"keygen"* ]] || fail "pack --help is not pack's usage: $OUT"

# ---- keys
keys="$work/keys"
dp keygen "$(w "$keys")"; expect 0 "public.key" "keygen"
[ -s "$keys/private.key" ] && [ -s "$keys/public.key" ] || fail "keygen wrote no key files"
cp "$keys/private.key" "$work/private.saved"
dp keygen "$(w "$keys")"; expect 2 "already exists; --force replaces it" "keygen over a key"
cmp -s "$keys/private.key" "$work/private.saved" || fail "keygen without --force changed the private key"
dp keygen "$(w "$keys")" --force; expect 0 "private.key" "keygen --force"
cmp -s "$keys/private.key" "$work/private.saved" && fail "keygen --force kept the old private key"
dp keygen "$(w "$work/keys2")"; expect 0 "public.key" "second key pair"

# ---- pack: a DLL with a version resource, an XML file with a .ver file
app="$work/App/bin"
mkdir -p "$app/lib"
cp "$verdll" "$app/lib/x.dll"
printf '<?xml version="1.0"?>\r\n<config><item>1</item></config>\r\n' > "$app/config.xml"
printf '[DistPack]\r\nVersion=1.2.3.4\r\nCRC=0\r\n' > "$app/config.xml.ver"
printf 'no version here\r\n' > "$app/readme.txt"
key="$(w "$keys/private.key")"; pub="$(w "$keys/public.key")"

dp pack --key "$key" --app "$(w "$app")" "$(w "$app/lib/x.dll")"
expect 0 "$(w "$work/App/.dist/lib/x.dll.5.1.2.3.dist")" "pack the DLL"
dll_dist="$work/App/.dist/lib/x.dll.5.1.2.3.dist"
dp pack --key "$key" "$(w "$app/config.xml")"
expect 0 "$(w "$work/App/.dist/config.xml.1.2.3.4.dist") (application folder $(w "$app")\: the file's own, as no --app was given)" "pack the XML (its folder as application folder)"
xml_dist="$work/App/.dist/config.xml.1.2.3.4.dist"

# The layout as the system reads it: tag, trailer from the end, signature last.
for pair in "$dll_dist:$app/lib/x.dll:5 1 2 3" "$xml_dist:$app/config.xml:1 2 3 4"; do
  IFS=: read -r d f v <<< "$pair"
  [ -f "$d" ] || { fail "no distributive $d"; continue; }
  size=$(stat -c %s "$d")
  [ "$(head -c 4 "$d")" = "DSIG" ] || fail "$d: tag is not DSIG"
  [ "$(u32 "$d" $((size - 84)))" = "$(stat -c %s "$f")" ] || fail "$d: trailer size is not the file's"
  got="$(u32 "$d" $((size - 80))) $(u32 "$d" $((size - 76))) $(u32 "$d" $((size - 72))) $(u32 "$d" $((size - 68)))"
  [ "$got" = "$v" ] || fail "$d: trailer version is $got, expected $v"
done

dp pack --key "$key" --root "$(w "$work/mirror")" --app "$(w "$app")" "$(w "$app/lib/x.dll")"
expect 0 "$(w "$work/mirror/.dist/lib/x.dll.5.1.2.3.dist")" "pack into another root"
dp pack --key "$key" --version 7.0.0.1 "$(w "$app/config.xml")"
expect 0 "config.xml.7.0.0.1.dist" "pack with --version"

# ---- verify
dp verify --key "$pub" "$(w "$dll_dist")";  expect 0 "VALID $(w "$dll_dist"): version 5.1.2.3" "verify the DLL"
dp verify --key "$pub" "$(w "$xml_dist")";  expect 0 "VALID" "verify the XML"
dp verify --key "$pub" "$(w "$dll_dist")" --target "$(w "$app/lib/x.dll")"
expect 0 "the same as" "verify against the installed DLL"
dp verify --key "$pub" "$(w "$dll_dist")" --target "$(w "$app/config.xml")"
expect 1 "config.xml\" is not equals to distributive file" "verify against a file of another size"
cp "$app/lib/x.dll" "$work/x-changed.dll"
printf 'Z' | dd of="$work/x-changed.dll" bs=1 seek=100 conv=notrunc status=none
dp verify --key "$pub" "$(w "$dll_dist")" --target "$(w "$work/x-changed.dll")"
expect 1 "x-changed.dll\" is not equals to distributive file" "verify against a file of the same size"

bad="$work/bad"; mkdir -p "$bad"
cp "$dll_dist" "$bad/x.dll.5.1.2.3.dist"
size=$(stat -c %s "$bad/x.dll.5.1.2.3.dist")
byte=$(od -An -tu1 -j $((size / 2)) -N1 "$bad/x.dll.5.1.2.3.dist" | tr -d ' ')
printf "$(printf '\\%03o' $(( (byte + 1) % 256 )))" | dd of="$bad/x.dll.5.1.2.3.dist" bs=1 seek=$((size / 2)) conv=notrunc status=none
dp verify --key "$pub" "$(w "$bad/x.dll.5.1.2.3.dist")"
expect 1 "INVALID $(w "$bad/x.dll.5.1.2.3.dist"): Verification digital signature of distributive file" "one byte changed"

cp "$dll_dist" "$bad/x.dll.5.1.2.4.dist"
dp verify --key "$pub" "$(w "$bad/x.dll.5.1.2.4.dist")"
expect 1 "Version 5.1.2.4 in distributive file" "renamed to another version"
[[ "$OUT" == *"x.dll.5.1.2.4.dist mismatch version 5.1.2.3 in file body"* ]] || fail "renamed: $OUT"
head -c 50 "$dll_dist" > "$bad/short.1.0.0.0.dist"
dp verify --key "$pub" "$(w "$bad/short.1.0.0.0.dist")"; expect 1 "short.1.0.0.0.dist failed" "truncated"
dp verify --key "$(w "$work/keys2/public.key")" "$(w "$dll_dist")"
expect 1 "Verification digital signature of distributive file" "another key"

# ---- errors
dp pack --key "$key" "$(w "$app/readme.txt")";  expect 2 "has no version" "file without version"
dp pack --key "$pub" "$(w "$app/lib/x.dll")";   expect 2 "holds a public key" "signing with the public key"
dp pack --key "$key" --version 05.1.2.3 "$(w "$app/lib/x.dll")"; expect 2 "must be written as 5.1.2.3" "leading zero"
dp pack --key "$key" "$(w "$app/missing.dll")"; expect 2 "not found" "missing file"
dp verify --key "$pub" "$(w "$work/none.1.0.0.0.dist")"; expect 2 "not found" "missing distributive"
mkfifo "$work/fifo.1.0.0.0.dist"   # a pipe to the programs under Wine: opened as a file it would wait for a writer
dp verify --key "$pub" "$(w "$work/fifo.1.0.0.0.dist")"; expect 2 "fifo.1.0.0.0.dist is a pipe, not a file" "pipe as distributive"
dp verify --key "$key" "$(w "$dll_dist")";      expect 2 "holds a private key" "verifying with the private key"

# ---- the public key in loader.exe
cp "$loader" "$app/loader.exe"
wrun "$app/loader.exe"; expect 1 "No public key" "loader without key"
[[ "$OUT" == *"loader 1.0.0.0"* ]] || fail "loader does not tell its version: $OUT"
dp embed-key "$(w "$app/loader.exe")" "$(w "$keys/private.key")"; expect 2 "holds a private key" "embed the private key"
dp embed-key "$(w "$app/loader.exe")" "$pub"; expect 0 "resource \"PublicKey\"" "embed-key"
wrun "$app/loader.exe"; expect 0 "Public key: 512-bit RSA modulus" "loader with key"
key_id="$(python3 -c 'import hashlib,sys; print(hashlib.md5(open(sys.argv[1],"rb").read()).hexdigest()[:16])' "$keys/public.key")"
[[ "$OUT" == *"key ID $key_id"* ]] || fail "loader does not give the key's ID $key_id: $OUT"
wrun "$app/loader.exe" --help; expect 0 "carries the public key" "loader --help"
[[ "$OUT" == *"key ID $key_id"* ]] || fail "loader --help does not give the key's ID: $OUT"
wrun "$app/loader.exe" /?; expect 0 "Usage: loader.exe" "loader /?"
wrun "$app/loader.exe" --bogus; expect 2 "unknown argument --bogus" "loader with an unknown argument"
dp extract-key "$(w "$app/loader.exe")" "$(w "$work/back.key")"; expect 0 "written to" "extract-key"
cmp -s "$work/back.key" "$keys/public.key" || fail "the key read back from loader.exe differs from public.key"
dp verify --key "$(w "$app/loader.exe")" "$(w "$dll_dist")"; expect 0 "VALID" "verify with the key in loader.exe"
# A second key replaces the first: only the new one is found.
dp embed-key "$(w "$app/loader.exe")" "$(w "$work/keys2/public.key")"; expect 0 "PublicKey" "embed another key"
dp extract-key "$(w "$app/loader.exe")" "$(w "$work/back2.key")"
cmp -s "$work/back2.key" "$work/keys2/public.key" || fail "the replaced key is not the one read back"
dp verify --key "$(w "$app/loader.exe")" "$(w "$dll_dist")"; expect 1 "x.dll.5.1.2.3.dist failed" "old distributive, new key"
ls "$app" | grep -q 'embed.tmp' && fail "embed-key left its work file behind"

# ---- pack refuses what would make a distributive no start-up finds, or two contents
# under one version
printf '<x>1</x>\r\n' > "$app/extra.xml"
printf '[DistPack]\r\nVersion=3.0.0.0\r\n' > "$app/extra.xml.ver"
dp pack --key "$key" --app "$(w "$app/lib")" "$(w "$app/extra.xml")"
expect 2 "is outside the application folder $(w "$app/lib")\\" "file outside APPDIR"
[ -z "$(find "$work" -name 'extra.xml.*.dist')" ] || fail "a refused pack wrote $(find "$work" -name 'extra.xml.*.dist')"
dp pack --key "$key" --app "$(w "$app")" "$(w "$app/extra.xml")"; expect 0 "extra.xml.3.0.0.0.dist" "pack extra.xml"
extra_dist="$work/App/.dist/extra.xml.3.0.0.0.dist"
cp "$extra_dist" "$work/extra.saved"
dp pack --key "$key" --app "$(w "$app")" "$(w "$app/extra.xml")"; expect 0 "extra.xml.3.0.0.0.dist" "the same content again"
printf '<x>2</x>\r\n' > "$app/extra.xml"
dp pack --key "$key" --app "$(w "$app")" "$(w "$app/extra.xml")"
expect 2 "already exists for version 3.0.0.0 with another content" "another content, same version"
cmp -s "$extra_dist" "$work/extra.saved" || fail "the refused pack changed $extra_dist"
dp pack --key "$key" --app "$(w "$app")" --force "$(w "$app/extra.xml")"; expect 0 "extra.xml.3.0.0.0.dist" "--force"
dp verify --key "$pub" "$(w "$extra_dist")" --target "$(w "$app/extra.xml")"; expect 0 "the same as" "the forced content"

# ---- --json: one document, the same verdicts and lines as the text form
for target in "$app/lib/x.dll" "$app/config.xml"; do
  dp verify --key "$pub" "$(w "$dll_dist")" --target "$(w "$target")"; text="$OUT"; text_rc=$RC
  dpj verify --key "$pub" "$(w "$dll_dist")" --target "$(w "$target")" --json
  [ "$RC" = "$text_rc" ] || fail "verify --json exit code $RC, text form $text_rc"
  # The signatures' verdicts, then the distributive's: every line of the text form.
  lines="$(json_field '"\n".join([e["line"] for e in d["signatures"]] + [d["distributives"][0]["line"]])')"
  [ "$lines" = "$text" ] || fail "verify --json lines differ: $JSON / $text"
  last="${text##*$'\n'}"
  [ "$(json_field 'd["distributives"][0]["verdict"]')" = "${last%% *}" ] || fail "verify --json verdict: $JSON"
  [ "$(json_field 'd["exit-code"]')" = "$text_rc" ] || fail "verify --json exit-code field: $JSON"
done
dpj verify --key "$pub" "$(w "$work/none.1.0.0.0.dist")" --json
[ "$RC" = 2 ] || fail "verify --json of a missing distributive: exit code $RC"
[[ "$(json_field 'd["error"]')" == *"not found"* ]] || fail "no JSON error document: $JSON"

# ---- verdicts, not I/O errors: trailer sizes no file can have, validly signed
for size in 2147483648 4294967295; do
  cp "$xml_dist" "$bad/config.xml.1.2.3.4.dist"
  python3 "$here/resign.py" "$keys/private.key" "$bad/config.xml.1.2.3.4.dist" "$size"
  dp verify --key "$pub" "$(w "$bad/config.xml.1.2.3.4.dist")"
  expect 1 "INVALID $(w "$bad/config.xml.1.2.3.4.dist"): Size of distributive file $(w "$bad/config.xml.1.2.3.4.dist") is invalid" "trailer size $size"
done
# The re-signing itself is sound: the true size signed again verifies.
cp "$xml_dist" "$bad/config.xml.1.2.3.4.dist"
python3 "$here/resign.py" "$keys/private.key" "$bad/config.xml.1.2.3.4.dist" "$(stat -c %s "$app/config.xml")"
dp verify --key "$pub" "$(w "$bad/config.xml.1.2.3.4.dist")"; expect 0 "VALID" "re-signed with the true size"

# ---- a content of 1 GB is packed and verified, streamed (never held in memory)
big="$work/Big/bin"; mkdir -p "$big"
truncate -s 1G "$big/big.bin"
printf 'end' >> "$big/big.bin"
dp pack --key "$key" --version 1.0.0.0 "$(w "$big/big.bin")"; expect 0 "big.bin.1.0.0.0.dist" "pack 1 GB"
dp verify --key "$pub" "$(w "$work/Big/.dist/big.bin.1.0.0.0.dist")" --target "$(w "$big/big.bin")"
expect 0 "VALID $(w "$work/Big/.dist/big.bin.1.0.0.0.dist"): version 1.0.0.0, 1073741827 bytes" "verify 1 GB"
rm -rf "$work/Big"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
