#!/usr/bin/env bash
# `distpack manifest` end to end under Wine: the "file" elements of a real application
# folder (a versioned DLL, an XML file with a ".ver" file, a plain XML file, the packer,
# the host; never the loader, the bootstrap and what it mounts, .ver files, logs,
# distributives, temporaries) pasted into a registry start the host with "-full-check";
# a flipped byte is then found and repaired by the start-up. --registry prints a whole
# bootstrap that starts as it is; --exclude leaves out names and folders. --update
# rewrites only the figures of a registry written by hand, and says what it could not.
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
: > "$app/lib/x.dll.5.1.2.3.dist.sig"; : > "$app/lib/trace.log"

# ---- the manifest of the whole folder, against figures computed here
dp manifest "$wapp"; expect 0 '<file ver="5.1.2.3" has-tlb="false" file-size=' "manifest (a DLL without a type library)"
manifest="$OUT"
python3 - "$app" "$manifest" <<'PY' || fail "manifest figures"
import os, sys, zlib, xml.etree.ElementTree as ET
app = sys.argv[1]
entries = ET.fromstring("<r>" + sys.argv[2] + "</r>")
want = {"lib\\x.dll": "5.1.2.3", "config.xml": "1.2.3.4"}
listed = [e.text for e in entries]
on_disk = sorted(os.path.relpath(os.path.join(d, f), app).replace("/", "\\")
                 for d, _, fs in os.walk(app) if "/.dist" not in d + "/" for f in fs)
# Never listed: the trust anchors (loader, bootstrap, what it mounts), .ver files, logs,
# distributives and their side files, temporaries.
on_disk = [f for f in on_disk if not f.endswith((".tmp", ".log", ".ver", ".sig")) and not f.startswith(".dist")
           and f not in ("loader.exe", "app.xml", "registry.xml")]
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
for f in lib/x.dll config.xml; do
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

# ---- --registry: a whole bootstrap that starts as it is
dp manifest "$wapp" --registry; expect 0 '<lintra id="LintraRegistry">' "manifest --registry"
[[ "$OUT" == '<?xml version="1.0" encoding="windows-1251"?>'$'\n''<lintra id="LintraRegistry">'$'\n''  <file alias="PackerLib" file-size='* ]] \
  || fail "--registry does not begin with the declaration, the registry and the packer with its alias: $OUT"
[[ "$OUT" == *'<file ver="5.1.2.3" has-tlb="false" file-size='*'>lib\x.dll</file>'* ]] || fail "--registry: x.dll (no type library: no alias): $OUT"
printf '%s\r\n' "$OUT" | iconv -f UTF-8 -t CP1251 > "$work/bootstrap.xml"
cp "$app/app.xml" "$work/app.xml.saved"; cp "$work/bootstrap.xml" "$app/app.xml"
dp lint "$wapp"; expect 0 "no findings" "lint of the --registry bootstrap"
start; expect 0 "started" "-full-check start-up with the --registry output as the bootstrap"
grep -q "CheckIntegrity .*config.xml" "$app/app.lintra.log" || fail "the start-up did not check config.xml: $(cat "$app/app.lintra.log")"
dpj manifest "$wapp" --registry --json
[ "$(json_field 'd["files"][0]["alias"]')" = PackerLib ] || fail "--registry --json: no alias: $JSON"
cp "$work/app.xml.saved" "$app/app.xml"

# ---- --exclude: names anywhere, paths from the application folder, folders whole
mkdir -p "$app/docs/html" "$app/data"; : > "$app/docs/html/a.html"; : > "$app/docs/readme.txt"; : > "$app/data/a.html"
for c in "docs|docs\\html\\a.html docs\\readme.txt|data\\a.html" "*.html|docs\\html\\a.html data\\a.html|docs\\readme.txt" \
         "docs/html|docs\\html\\a.html|docs\\readme.txt data\\a.html" "DOCS\\*.TXT|docs\\readme.txt|docs\\html\\a.html" \
         "a.htm?|docs\\html\\a.html data\\a.html|plain.xml"; do
  IFS='|' read -r pattern gone kept <<< "$c"
  dp manifest "$wapp" --exclude "$pattern"; expect 0 "PackerLib.dll" "--exclude $pattern"
  for f in $gone; do [[ "$OUT" == *">$f<"* ]] && fail "--exclude $pattern listed $f"; done
  for f in $kept; do [[ "$OUT" == *">$f<"* ]] || fail "--exclude $pattern left out $f: $OUT"; done
done
dp manifest "$wapp" --exclude docs --exclude data --exclude start.js
[[ "$OUT" == *"docs\\"* || "$OUT" == *"data\\"* || "$OUT" == *"start.js"* ]] && fail "three --exclude: $OUT"
rm -rf "$app/docs" "$app/data"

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

# A FILE the registry does not list, and a registry that lists nothing, are findings.
dp manifest "$wapp" start.js --update "$(w "$reg")"
expect 1 "$(w "$reg"): $(w "$app/start.js"): not listed; no \"file\" element of the registry names it" "--update of a file it does not list"
[[ "$OUT" == *"0 \"file\" element(s) updated, 1 file(s) not listed"* ]] || fail "--update summary: $OUT"
dpj manifest "$wapp" start.js plain.xml --update "$(w "$reg")" --json
[ "$RC" = 1 ] || fail "--update --json with an unlisted file: exit code $RC"
[ "$(json_field '[f["verdict"] for f in d["files"]]')" = "['not listed']" ] || fail "--update --json verdicts: $JSON"
# A registry elsewhere: its "lib\x.dll" is not the application's.
printf '<?xml version="1.0"?>\r\n<lintra id="LintraRegistry"><file>lib\\x.dll</file></lintra>\r\n' > "$work/elsewhere.xml"
cp "$work/elsewhere.xml" "$work/elsewhere.orig"
dp manifest "$wapp" lib/x.dll --update "$(w "$work/elsewhere.xml")"
expect 1 "$(w "$app/lib/x.dll"): not listed" "--update of a registry whose paths resolve elsewhere"
cmp -s "$work/elsewhere.xml" "$work/elsewhere.orig" || fail "an --update that matched nothing changed the registry"

# ---- usage
dp manifest "$wapp" nothere.xml; expect 2 "not found" "a named file that does not exist"
dp manifest "$wapp" --update "$(w "$app/app.xml")"; expect 2 "is not written in it (it is mounted from $(w "$app/registry.xml"))" "--update of the bootstrap"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
