#!/usr/bin/env bash
# `distpack manifest` end to end under Wine: the "file" elements of a real application
# folder (a versioned DLL, an XML file with a ".ver" file, a plain XML file, the packer,
# the loader with its key, the host) pasted into a registry start the host with
# "-full-check"; a flipped byte is then found and repaired by the start-up. --update
# rewrites only the figures of a registry written by hand.
#   distpack-manifest.sh BUILD_DIR VERSIONED_DLL HOST_EXE
set -uo pipefail
build="$1"; verdll="$2"; host="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/distpack-lib.sh"

new_app
cp "$verdll" "$app/lib/x.dll"
cp "${packerdll:?the packer library, set by the test}" "$app/lib/PackerLib.dll"
printf '<?xml version="1.0"?>\r\n<config><item>1</item></config>\r\n' > "$app/config.xml"
printf '[DistPack]\r\nVersion=1.2.3.4\r\n' > "$app/config.xml.ver"
printf '<plain>text</plain>\r\n' > "$app/plain.xml"
cp "$loader" "$app/loader.exe"
cp "$host" "$app/app.exe"
printf 'host.Echo("started");\r\n' > "$app/start.js"
printf '<?xml version="1.0"?>\r\n<mount src="registry.xml"/>\r\n' > "$app/app.xml"
dp embed-key "$(w "$app/loader.exe")" "$(w "$work/keys/public.key")"; expect 0 "PublicKey" "embed the key"
# What the tools and the start-up leave about is no part of the application.
mkdir -p "$app/.dist"; : > "$app/.dist/old.1.0.0.0.dist"; : > "$app/x.dll.~dist.tmp"; : > "$app/app.lintra.log"

# ---- the manifest of the whole folder, against figures computed here
dp manifest "$wapp"; expect 0 '<file ver="5.1.2.3" has-tlb="false" file-size=' "manifest (a DLL without a type library)"
manifest="$OUT"
python3 - "$app" "$manifest" <<'PY' || fail "manifest figures"
import os, sys, zlib, xml.etree.ElementTree as ET
app = sys.argv[1]
entries = ET.fromstring("<r>" + sys.argv[2] + "</r>")
want = {"lib\\x.dll": "5.1.2.3", "config.xml": "1.2.3.4", "loader.exe": "1.0.0.0"}
listed = [e.text for e in entries]
on_disk = sorted(os.path.relpath(os.path.join(d, f), app).replace("/", "\\")
                 for d, _, fs in os.walk(app) if "/.dist" not in d + "/" for f in fs)
on_disk = [f for f in on_disk if not f.endswith((".tmp", ".log")) and not f.startswith(".dist")]
ok = True
def bad(*a):
    global ok; ok = False; print("FAIL:", *a)
if sorted(listed) != on_disk: bad("listed", sorted(listed), "on disk", on_disk)
if listed[0] != "lib\\PackerLib.dll": bad("the packer is not first:", listed)
for e in entries:
    data = open(os.path.join(app, e.text.replace("\\", "/")), "rb").read()
    if e.get("file-size") != str(len(data)): bad(e.text, "size", e.get("file-size"), len(data))
    if e.get("file-crc") != "$%08X" % zlib.crc32(data): bad(e.text, "crc", e.get("file-crc"), "%08X" % zlib.crc32(data))
    if e.get("ver") != want.get(e.text): bad(e.text, "ver", e.get("ver"), want.get(e.text))
sys.exit(0 if ok else 1)
PY
dpj manifest "$wapp" --json
[ "$(json_field '"\n".join(f["line"] for f in d["files"])')" = "$manifest" ] || fail "manifest --json lines: $JSON"
[ "$(json_field '[f for f in d["files"] if f["file"] == "config.xml"][0]["ver"]')" = 1.2.3.4 ] || fail "manifest --json: $JSON"

# ---- pasted into the registry, the start-up checks every versioned file and passes
rm -rf "$app/.dist" "$app/x.dll.~dist.tmp" "$app/app.lintra.log"
printf '<?xml version="1.0"?>\r\n<application>\r\n<lintra id="LintraRegistry">\r\n%s\r\n</lintra>\r\n</application>\r\n' \
  "$manifest" > "$app/registry.xml"
for f in lib/x.dll config.xml loader.exe; do
  dp pack --key "$key" --app "$wapp" "$(w "$app/$f")"; expect 0 ".dist" "pack $f"
done
dp lint "$wapp"; expect 0 "no findings" "lint of the manifest's registry"
cp "$app/lib/x.dll" "$work/x.dll.orig"
start() { wrun "$app/app.exe" -full-check -debug "$(w "$app/start.js")"; }
start; expect 0 "started" "-full-check start-up over the manifest"
grep -q "CheckIntegrity .*x.dll" "$app/app.lintra.log" || fail "the start-up did not check x.dll: $(cat "$app/app.lintra.log")"
printf 'Z' | dd of="$app/lib/x.dll" bs=1 seek=200 conv=notrunc status=none
start; expect 0 "started" "start-up after a flipped byte"
cmp -s "$app/lib/x.dll" "$work/x.dll.orig" || fail "the start-up did not find and repair the flipped byte of x.dll"

# ---- --update: only "ver", "file-size" and "file-crc" change, every other byte stays
reg="$app/handmade.xml"
{ printf '<?xml version="1.0" encoding="windows-1251"?>\r\n'
  printf '<!-- Реестр, написанный рукой -->\r\n' | iconv -f UTF-8 -t CP1251
  printf '<application>\r\n\t<lintra id='"'"'LintraRegistry'"'"'>\r\n'
  printf '\t\t<file alias="X" file-crc='"'"'$00000000'"'"'   ver="0.0.0.1" file-size="1">lib\\x.dll</file>\r\n'
  printf '\t\t<!-- <file ver="9.9.9.9">config.xml</file> -->\r\n'
  printf '\t\t<file cache-xml="no">config.xml</file>\r\n'
  printf '\t\t<file\r\n\t\t   alias="Plain">plain.xml</file>\r\n'
  printf '\t\t<file file-size="7">missing.xml</file>\r\n'
  printf '\t</lintra>\r\n</application>\r\n'; } > "$reg"
cp "$reg" "$work/handmade.orig"
dp manifest "$wapp" --update "$(w "$reg")"
expect 1 "$(w "$reg"):10: $(w "$app/missing.xml"): missing; left as it was" "--update with a missing file"
for l in "5: $(w "$app/lib/x.dll"): ver 5.1.2.3, file-size" "7: $(w "$app/config.xml"): ver 1.2.3.4" "8: $(w "$app/plain.xml"): file-size"; do
  [[ "$OUT" == *"$(w "$reg"):$l"* ]] || fail "--update does not report \"$l\": $OUT"
done
python3 - "$work/handmade.orig" "$reg" "$app" <<'PY' || fail "--update changed more than the figures"
import re, sys, os, zlib
old, new, app = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), sys.argv[3]
strip = lambda b: re.sub(rb"""\s+(ver|file-size|file-crc)=("[^"]*"|'[^']*')""", b"", b)
ok = strip(old) == strip(new)
if not ok: print("FAIL: the rest differs:\n", strip(old), "\n", strip(new))
def fig(name):
    data = open(os.path.join(app, name), "rb").read()
    return len(data), "%08X" % zlib.crc32(data)
size, crc = fig("lib/x.dll")
for want in [b"file-crc='$" + crc.encode() + b"'   ver=\"5.1.2.3\" file-size=\"%d\"" % size,
             b'<file cache-xml="no" ver="1.2.3.4" file-size="%d" file-crc="$%s">' % (fig("config.xml")[0], fig("config.xml")[1].encode()),
             b'alias="Plain" file-size="%d" file-crc="$%s">' % (fig("plain.xml")[0], fig("plain.xml")[1].encode()),
             b'<file file-size="7">missing.xml', b'<!-- <file ver="9.9.9.9">config.xml</file> -->']:
    if want not in new: ok = False; print("FAIL: not in the result:", want)
sys.exit(0 if ok else 1)
PY
cp "$reg" "$work/handmade.updated"
dp manifest "$wapp" --update "$(w "$reg")"; expect 1 ": 0 \"file\" element(s) updated, 1 listed file(s) missing" "--update again"
cmp -s "$reg" "$work/handmade.updated" || fail "a second --update changed the file"
# Only the files named: plain.xml changes, x.dll's stale figures would not be touched.
printf '<plain>more text</plain>\r\n' > "$app/plain.xml"
printf 'Y' | dd of="$app/lib/x.dll" bs=1 seek=300 conv=notrunc status=none
dp manifest "$wapp" plain.xml --update "$(w "$reg")"; expect 0 "1 \"file\" element(s) updated" "--update of one file"
[ "$(grep -ac 'file-size' "$reg")" = "$(grep -ac 'file-size' "$work/handmade.updated")" ] || fail "--update FILE added figures elsewhere"
diff <(grep -av plain "$reg") <(grep -av plain "$work/handmade.updated") >/dev/null || fail "--update plain.xml touched other lines"

# ---- usage
dp manifest "$wapp" nothere.xml; expect 2 "not found" "a named file that does not exist"
dp manifest "$wapp" --update "$(w "$app/app.xml")"; expect 2 "is not written in it (it is mounted from $(w "$app/registry.xml"))" "--update of the bootstrap"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
