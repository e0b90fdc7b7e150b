#!/usr/bin/env bash
# `distpack check` end to end under Wine: an application folder whose bootstrap mounts
# its registry, distributives made with a generated key embedded in loader.exe; intact,
# missing, damaged, distributive missing, distributive invalid; --restore.
#   distpack-check.sh BUILD_DIR VERSIONED_DLL
set -uo pipefail
build="$1"; verdll="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/distpack-lib.sh"

keys="$work/keys"
dp keygen "$(w "$keys")"; expect 0 "public.key" "keygen"
key="$(w "$keys/private.key")"

app="$work/App/bin"
mkdir -p "$app/lib" "$app/data"
cp "$verdll" "$app/lib/x.dll"
printf '<?xml version="1.0"?>\r\n<config><item>1</item></config>\r\n' > "$app/config.xml"
printf 'keep me\r\n' > "$app/data/keep.txt"
printf 'no version\r\n' > "$app/readme.txt"
printf 'not checked\r\n' > "$app/other.txt"
cp "$loader" "$app/loader.exe"
cp "$loader" "$app/app.exe"
# The bootstrap mounts the registry, as the factory reads it.
printf '<?xml version="1.0"?>\r\n<mount src="registry.xml"/>\r\n' > "$app/app.xml"
cat > "$app/registry.xml" <<'XML'
<?xml version="1.0"?>
<application>
  <lintra id="LintraRegistry">
    <file ver="5.1.2.3">lib\x.dll</file>
    <file ver="1.2.3.4" has-tlb="false">config.xml</file>
    <file ver="1.0.0.0" reanimate-from-dist="no">data\keep.txt</file>
    <file>readme.txt</file>
    <file ver="2.0.0.0" no-check-dist="yes">other.txt</file>
  </lintra>
</application>
XML
dp pack --key "$key" --app "$(w "$app")" "$(w "$app/lib/x.dll")"; expect 0 ".dist" "pack x.dll"
dp pack --key "$key" --app "$(w "$app")" --version 1.2.3.4 "$(w "$app/config.xml")"; expect 0 ".dist" "pack config.xml"
dp pack --key "$key" --app "$(w "$app")" --version 1.0.0.0 "$(w "$app/data/keep.txt")"; expect 0 ".dist" "pack keep.txt"
dp embed-key "$(w "$app/loader.exe")" "$(w "$keys/public.key")"; expect 0 "PublicKey" "embed the key"
dist="$work/App/.dist"
for f in lib/x.dll config.xml data/keep.txt; do cp "$app/$f" "$work/$(basename "$f").orig"; done

wapp="$(w "$app")"
line() { echo "$(w "$app/$1") $2: $3"; }   # the line check prints for a file

# ---- intact: the key from the application's loader.exe
dp check "$wapp"
expect 0 "$(line lib/x.dll 5.1.2.3 intact)" "intact application"
[[ "$OUT" == *"$(line config.xml 1.2.3.4 intact)"* ]] || fail "config.xml not intact: $OUT"
[[ "$OUT" == *"$(line data/keep.txt 1.0.0.0 intact)"* ]] || fail "keep.txt not intact: $OUT"
[[ "$OUT" == *"$(line other.txt 2.0.0.0 "not checked (no-check-dist)")"* ]] || fail "other.txt: $OUT"
[[ "$OUT" == *"readme.txt"* ]] && fail "a file without a version was reported: $OUT"
[[ "$OUT" == *"3 file(s) checked: 3 intact"* ]] || fail "intact summary: $OUT"

# ---- each problem alone, then all together
rm "$app/lib/x.dll"
dp check "$wapp"; expect 1 "$(line lib/x.dll 5.1.2.3 missing)" "missing file"
cp "$work/x.dll.orig" "$app/lib/x.dll"

# What differs, in words and in figures: a byte flipped (the CRC), the file cut short (the
# size), and other bytes with the same size and CRC (the content, found by unpacking).
crc() { python3 -c 'import sys,zlib; print("$%08X" % zlib.crc32(open(sys.argv[1],"rb").read()))' "$1"; }
size="$(stat -c %s "$app/config.xml")"; good_crc="$(crc "$app/config.xml")"
printf 'X' | dd of="$app/config.xml" bs=1 seek=5 conv=notrunc status=none
bad_crc="$(crc "$app/config.xml")"
dp check "$wapp"
expect 1 "$(line config.xml 1.2.3.4 "differs from $(w "$dist/config.xml.1.2.3.4.dist") in CRC: $bad_crc, expected $good_crc")" "flipped byte"
dpj check "$wapp" --json
[ "$(json_field '[[f["differs"], f["found"], f["expected"]] for f in d["files"] if f["file"].endswith("config.xml")][0]')" = "['CRC', '$bad_crc', '$good_crc']" ] ||
  fail "check --json, flipped byte: $JSON"
cp "$work/config.xml.orig" "$app/config.xml"
truncate -s 10 "$app/config.xml"
dp check "$wapp"
expect 1 "$(line config.xml 1.2.3.4 "differs from $(w "$dist/config.xml.1.2.3.4.dist") in size: 10 bytes, expected $size")" "cut short"
dpj check "$wapp" --json
[ "$(json_field '[[f["verdict"], f["differs"], f["found"], f["expected"]] for f in d["files"] if f["file"].endswith("config.xml")][0]')" = "['differs', 'size', 10, $size]" ] ||
  fail "check --json, cut short: $JSON"
# Byte 5 changed and the last four bytes chosen so that the CRC stays the same.
python3 - "$work/config.xml.orig" "$app/config.xml" <<'PY'
import sys, zlib
data = bytearray(open(sys.argv[1], "rb").read())
def change(d): return zlib.crc32(bytes(d)) ^ zlib.crc32(bytes(data))
target = data[:]; target[5] ^= 0x01
want = change(target)
# The CRC is affine in the bits: pick the flips of the last 32 bits that undo the change.
cols = []
for bit in range(32):
    d = data[:]; d[len(d) - 4 + bit // 8] ^= 1 << (bit % 8); cols.append((change(d), 1 << bit))
rows, pick = [], 0
for value, mask in cols:
    for rv, rm in rows:
        if value ^ rv < value: value, mask = value ^ rv, mask ^ rm
    if value: rows.append((value, mask)); rows.sort(reverse=True)
for rv, rm in rows:
    if want ^ rv < want: want, pick = want ^ rv, pick ^ rm
assert want == 0
for bit in range(32):
    if pick >> bit & 1: target[len(target) - 4 + bit // 8] ^= 1 << (bit % 8)
assert zlib.crc32(bytes(target)) == zlib.crc32(bytes(data)) and target != data
open(sys.argv[2], "wb").write(target)
PY
dp check "$wapp"
expect 1 "$(line config.xml 1.2.3.4 "differs from $(w "$dist/config.xml.1.2.3.4.dist") in content from byte 5 (size and CRC agree)")" "same figures, other bytes"
dpj check "$wapp" --json
[ "$(json_field '[[f["differs"], f["difference-at"]] for f in d["files"] if f["file"].endswith("config.xml")][0]')" = "['content', 5]" ] ||
  fail "check --json, content: $JSON"
cp "$work/config.xml.orig" "$app/config.xml"

# Leftovers a start-up would sweep: a temporary of a restore cut short and a lock that
# nobody holds, each named.
printf 'half' > "$app/lib/x.dll.1a2b-1.~dist.tmp"
printf '' > "$app/config.xml.~dist.lock"
printf 'half' > "$dist/config.xml.1.2.3.4.dist.3c-2.~dist.tmp"
dp check "$wapp"
expect 0 "$(w "$app/lib/x.dll.1a2b-1.~dist.tmp"): leftover temporary of a restore or copy cut short" "leftover temporary"
[[ "$OUT" == *"$(w "$app/config.xml.~dist.lock"): leftover lock that nobody holds"* ]] || fail "leftover lock: $OUT"
[[ "$OUT" == *"$(w "$dist/config.xml.1.2.3.4.dist.3c-2.~dist.tmp"): leftover temporary"* ]] || fail "leftover copy: $OUT"
[[ "$OUT" == *"; 3 leftover(s)"* ]] || fail "leftovers summary: $OUT"
dpj check "$wapp" --json
[ "$(json_field 'sorted([l["kind"] for l in d["leftovers"]])')" = "['lock', 'temporary', 'temporary']" ] || fail "check --json leftovers: $JSON"
[ "$(json_field 'd["leftovers-count"]')" = 3 ] || fail "check --json leftovers-count: $JSON"
rm "$app/lib/x.dll.1a2b-1.~dist.tmp" "$app/config.xml.~dist.lock" "$dist/config.xml.1.2.3.4.dist.3c-2.~dist.tmp"

mv "$dist/lib/x.dll.5.1.2.3.dist" "$work/x.dist.saved"
dp check "$wapp"; expect 1 "$(line lib/x.dll 5.1.2.3 "distributive missing ($(w "$dist/lib/x.dll.5.1.2.3.dist"))")" "distributive missing"
mv "$work/x.dist.saved" "$dist/lib/x.dll.5.1.2.3.dist"

cp "$dist/data/keep.txt.1.0.0.0.dist" "$work/keep.dist.saved"
printf 'Y' | dd of="$dist/data/keep.txt.1.0.0.0.dist" bs=1 seek=10 conv=notrunc status=none
dp check "$wapp"
expect 1 "$(line data/keep.txt 1.0.0.0 "distributive invalid: Verification digital signature of distributive file")" "distributive invalid"
cp "$work/keep.dist.saved" "$dist/data/keep.txt.1.0.0.0.dist"

# Another key (given with --key) makes every distributive invalid.
dp keygen "$(w "$work/keys2")"
dp check "$wapp" --key "$(w "$work/keys2/public.key")"
expect 1 "$(line lib/x.dll 5.1.2.3 "distributive invalid: Verification digital signature")" "another key"
dp check "$wapp" --key "$(w "$keys/public.key")"; expect 0 "3 intact" "the right key given"

# ---- --restore repairs what the factory would, and only that
rm "$app/lib/x.dll"
printf 'X' | dd of="$app/config.xml" bs=1 seek=5 conv=notrunc status=none
printf 'changed\r\n' > "$app/data/keep.txt"
dp check "$wapp" --restore
expect 1 "$(line lib/x.dll 5.1.2.3 "missing; restored")" "restore a missing file"
[[ "$OUT" == *"$(line config.xml 1.2.3.4 "differs from $(w "$dist/config.xml.1.2.3.4.dist") in CRC: ")"*"; restored"* ]] || fail "config.xml not restored: $OUT"
[[ "$OUT" == *"not restored (reanimate-from-dist is false)"* ]] || fail "keep.txt: $OUT"
cmp -s "$app/lib/x.dll" "$work/x.dll.orig" || fail "restored x.dll is not the original"
cmp -s "$app/config.xml" "$work/config.xml.orig" || fail "restored config.xml is not the original"
[ "$(cat "$app/data/keep.txt")" = "$(printf 'changed\r')" ] || fail "keep.txt was changed"
# Names only: the folder's own path may hold "tmp" (a clone under /tmp).
leftover=$(find "$app" -name '*tmp*' -printf '%P\n')
[ -z "$leftover" ] || fail "a temporary file stayed: $leftover"
cp "$work/keep.txt.orig" "$app/data/keep.txt"
dp check "$wapp" --restore; expect 0 "3 intact, 0 restored" "all intact after restoring"

# ---- a missing file without a version: nothing can restore it, start-up fails on it
mv "$app/readme.txt" "$work/readme.saved"
dp check "$wapp"; expect 1 "$(w "$app/readme.txt"): missing (no distributive: start-up will fail)" "missing unversioned file"
[[ "$OUT" == *"3 file(s) checked: 3 intact; 1 file(s) without a version missing"* ]] || fail "summary: $OUT"
# The JSON form says the same, line by line, with the same exit code.
text="$OUT"
dpj check "$wapp" --json
[ "$RC" = 1 ] || fail "check --json exit code $RC"
lines="$(json_field '"\n".join([f["line"] for f in d["files"]] + [d["summary"]])')"
[ "$lines" = "$text" ] || fail "check --json lines differ from the text form: $lines / $text"
[ "$(json_field '[f["verdict"] for f in d["files"] if f["file"].endswith("readme.txt")][0]')" = missing ] || fail "check --json verdict: $JSON"
[ "$(json_field 'd["missing-without-version"]')" = 1 ] || fail "check --json count: $JSON"
mv "$work/readme.saved" "$app/readme.txt"

# ---- usage and I/O errors
dp check;                              expect 2 "takes 1 argument" "no folder"
dp check "$(w "$work/none")";          expect 2 "not found" "missing folder"
mv "$app/loader.exe" "$work/loader.saved"
dp check "$wapp";                      expect 2 "give --key PUBLIC.KEY" "no loader.exe: what to do"
mv "$work/loader.saved" "$app/loader.exe"
rm "$app/app.exe"
dp check "$wapp";                      expect 2 "give --bootstrap" "no program with a bootstrap"
dp check "$wapp" --bootstrap "$(w "$app/app.xml")"; expect 0 "3 intact" "bootstrap given"
printf '<?xml version="1.0"?><application/>' > "$work/empty.xml"
dp check "$wapp" --bootstrap "$(w "$work/empty.xml")"; expect 2 "LintraRegistry" "no registry element"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
