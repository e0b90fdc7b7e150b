#!/usr/bin/env bash
# `distpack lint` end to end under Wine: a clean application gives no finding; a table of
# broken registries gives each mistake one finding, at the line of its element, with its
# code; the JSON form says the same.
#   distpack-lint.sh BUILD_DIR VERSIONED_DLL
set -uo pipefail
build="$1"; verdll="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/distpack-lib.sh"

new_app
cp "$verdll" "$app/lib/x.dll"; cp "$verdll" "$app/lib/notlb.dll"
cp "${packerdll:?the packer library, set by the test}" "$app/lib/PackerLib.dll"
cp "${packerdll:?the packer library, set by the test}" "$app/lib/PackerCopy.dll"
printf '<config/>\r\n' > "$app/config.xml"
printf '<plain/>\r\n' > "$app/plain.xml"
printf '<plain2/>\r\n' > "$app/plain2.xml"
printf '<bad/>\r\n' > "$app/bad.xml"
cp "$loader" "$app/loader.exe"; cp "$loader" "$app/app.exe"
dp embed-key "$(w "$app/loader.exe")" "$(w "$work/keys/public.key")"; expect 0 "PublicKey" "embed the key"
dp pack --key "$key" --app "$wapp" "$(w "$app/lib/x.dll")"; expect 0 ".dist" "pack x.dll"
dp pack --key "$key" --app "$wapp" --version 1.2.3.4 "$(w "$app/config.xml")"; expect 0 ".dist" "pack config.xml"
dp pack --key "$key" --app "$wapp" --version 1.0.0.0 "$(w "$app/bad.xml")"; expect 0 ".dist" "pack bad.xml"
printf 'X' | dd of="$work/App/.dist/bad.xml.1.0.0.0.dist" bs=1 seek=12 conv=notrunc status=none
printf '<?xml version="1.0"?>\r\n<mount src="registry.xml"/>\r\n' > "$app/app.xml"

reg="$(w "$app/registry.xml")"
# registry LINES...: the registry with these lines after the four good "file" elements
# (so the first of them is line 8).
registry() {
  { printf '<?xml version="1.0"?>\r\n<application>\r\n<lintra id="LintraRegistry">\r\n'
    printf '<file alias="Packer">lib\\PackerLib.dll</file>\r\n'
    printf '<file ver="5.1.2.3" has-tlb="false">lib\\x.dll</file>\r\n'
    printf '<file ver="1.2.3.4">config.xml</file>\r\n'
    printf '<file>plain.xml</file>\r\n'
    for l in "$@"; do printf '%s\r\n' "$l"; done
    printf '</lintra>\r\n</application>\r\n'; } > "$app/registry.xml"
}

registry
dp lint "$wapp"; expect 0 "no findings" "a clean application"
[ "$(printf '%s\n' "$OUT" | wc -l)" = 1 ] || fail "a clean application has findings: $OUT"

# One row per mistake: the lines after the good ones, the line the finding names, its
# code, and what it says. Each mistake is one finding, and only one.
size2=$(stat -c %s "$app/plain2.xml")
crc2=$(python3 -c 'import sys, zlib; print("$%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$app/plain2.xml")
while IFS='|' read -r lines at code text; do
  [ -z "$lines" ] && continue
  lines="${lines//@SIZE@/$size2}"; lines="${lines//@CRC@/$crc2}"
  IFS='~' read -r -a block <<< "$lines"
  registry "${block[@]}"
  dp lint "$wapp"; [ -n "${LINT_SHOW:-}" ] && echo "$OUT"
  [ "$RC" = 1 ] || fail "[$lines]: exit code $RC, expected 1: $OUT"
  finding="$(LC_ALL=C grep -F "$reg:$at: " <<< "$OUT")"
  # grep, not a pattern: the message may quote the factory's Russian text in the console's code page.
  LC_ALL=C grep -qF "$text" <<< "$finding" && LC_ALL=C grep -qE " \[$code [a-z-]+\]$" <<< "$finding" || fail "[$lines]: no \"$reg:$at: ...$text... [$code ...]\" in: $OUT"
  [[ "$OUT" == *$'\n''1 finding(s)' ]] || fail "[$lines]: not one finding: $OUT"
done <<'TABLE'
<file alais="P2">plain2.xml</file>|8|L012|unknown attribute "alais" of "file"
<file>plain2.xml</file>~<file~  alais="P2">bad.xml</file>|9|L012|unknown attribute "alais"
<file ver="1.2.3">plain2.xml</file>|8|L011|ver "1.2.3" is not a four-part version
<file ver="1.02.3.4">plain2.xml</file>|8|L011|ver "1.02.3.4" must be written as 1.2.3.4
<file cache-xml="maybe">plain2.xml</file>|8|L010|
<file file-size="12x" file-crc="$0">plain2.xml</file>|8|L010|file-size: '12x' is not a valid integer value
<file file-size="3" file-crc="$00000001">plain2.xml</file>|8|L032|file-size "3" and file-crc "$00000001" do not match
<file file-size="3" file-crc="@CRC@">plain2.xml</file>|8|L032|file-size "3" does not match Z:
<file file-size="@SIZE@" file-crc="$00000001">plain2.xml</file>|8|L032|file-crc "$00000001" does not match Z:
<file file-size="@SIZE@">plain2.xml</file>|8|L013|file-size without file-crc: the start-up compares neither
<file file-crc="@CRC@">plain2.xml</file>|8|L013|file-crc without file-size: the start-up compares neither
<check-figures>some</check-figures>|8|L010|TLintraFactory.Init: check-figures 'some' in Lintra registry is neither 'all' nor 'cache-xml'
<file>missing.xml</file>|8|L030|
<file base-path="lib">missing.dll</file>|8|L030|\lib\missing.dll does not exist
<file base-path="lib" has-tlb="false">x.dll</file>|8|L020|is duplicate in Lintra registry (first listed at line 5)
<file base-path="nowhere">plain2.xml</file>|8|L010|ExpandFileNameEx: directory
<file ver="3.0.0.0">missing.xml</file>|8|L030|missing.xml does not exist nor does its distributive
<file>plain.xml</file>|8|L020|TLintraFactory.Init: File name '
<file alias="PACKER">plain2.xml</file>|8|L021|TLintraFactory.Init: File alias 'PACKER' has duplicate in Lintra registry (first at line 4)
<file alias="Copy">lib\PackerCopy.dll</file>|8|L022|TLintraFactory.InitDllFile: Duplicated CLSID {7571C094-046D-4767-B863-AED16F401C6C}
<file>lib\notlb.dll</file>|8|L023|TLintraFactory.InitDllFile: Cannot get type library from file
<file ver="2.0.0.0">plain2.xml</file>|8|L040|the distributive of
<file ver="1.0.0.0">bad.xml</file>|8|L041|the distributive does not verify with the application's key: Verification digital signature
<files-info><mount src="nothere.xml"/></files-info>|8|L050|the mount's file
<files-info><mount src="plain.xml" xsl="NoStyle"/></files-info>|8|L051|the mount's stylesheet alias "NoStyle" is no alias of the registry
<x><mount src="plain.xml" srcc="a"/></x>|8|L012|unknown attribute "srcc" of "mount"
<file ver="1.0.0.0">loader.exe</file>|8|L060|loader.exe holds the application's public key, and a restore would replace it
<file ver="1.0.0.0">app.xml</file>|8|L060|app.xml is the application's bootstrap or a file it mounts
<file ver="1.0.0.0">registry.xml</file>|8|L060|registry.xml is the application's bootstrap or a file it mounts
TABLE
# Held as no versioned file, the loader is no mistake.
registry '<file>loader.exe</file>'
dp lint "$wapp"; expect 0 "no findings" "loader.exe listed without a version"

# The messages that name files name them in full.
registry '<file>missing.xml</file>'
dp lint "$wapp"
expect 1 "$reg:8: $(w "$app/missing.xml") does not exist; the start-up fails with \"TLintraFactory.Init: Cannot found file" "missing file"
registry '<file>plain.xml</file>'
dp lint "$wapp"
expect 1 "File name '$(w "$app/plain.xml")' is duplicate in Lintra registry (first listed at line 7)" "duplicate path"
registry '<file cache-xml="maybe">plain2.xml</file>'
dp lint "$wapp"; expect 1 "$reg:8: " "bad Boolean"
[[ "$OUT" == *maybe* ]] || fail "the Boolean finding does not name the value: $OUT"

# Figures that do not match: whether a start-up compares them at all.
registry '<file file-size="3" file-crc="$00000001">plain2.xml</file>'
dp lint "$wapp"; expect 1 "; a start-up compares them only for a cache-xml file or with <check-figures>all</check-figures>" "figures, default"
for lines in '<check-figures>all</check-figures>~<file file-size="3" file-crc="$00000001">plain2.xml</file>' \
             '<file file-size="3" file-crc="$00000001" cache-xml="yes">plain2.xml</file>'; do
  IFS='~' read -r -a block <<< "$lines"
  registry "${block[@]}"
  dp lint "$wapp"; expect 1 "; every start-up compares them and checks the file against its distributive" "figures: $lines"
done

# A versioned file before the packer's library: the check at start-up has no packer yet.
{ printf '<?xml version="1.0"?>\r\n<application>\r\n<lintra id="LintraRegistry">\r\n'
  printf '<file ver="1.2.3.4">config.xml</file>\r\n<file>lib\\PackerLib.dll</file>\r\n'
  printf '</lintra>\r\n</application>\r\n'; } > "$app/registry.xml"
dp lint "$wapp"
expect 1 "$reg:4: $(w "$app/config.xml") may need restoring but is listed before the library of the packer class" "packer order"

# Another key than the application's: every distributive fails.
registry
dp keygen "$(w "$work/keys2")"
dp lint "$wapp" --key "$(w "$work/keys2/public.key")"
expect 1 "$reg:5: the distributive does not verify with the application's key" "another key"

# A bootstrap that does not parse: the line where it breaks.
printf '<?xml version="1.0"?>\r\n<application>\r\n  <mount src="registry.xml">\r\n</application>\r\n' > "$work/broken.xml"
dp lint "$wapp" --bootstrap "$(w "$work/broken.xml")"
expect 1 "$(w "$work/broken.xml"):4: the bootstrap does not parse" "broken bootstrap"

# Under the loader's policy: once it holds the strong key, a distributive without its
# side file does not verify.
registry
dp embed-key "$(w "$app/loader.exe")" "$(w "$work/keys/public.key")" "$(w "$work/keys/ed25519.pub")"
expect 0 "StrongKey" "embed the strong key"
dp lint "$wapp"; expect 0 "no findings" "strong key, every side file there"
mv "$work/App/.dist/lib/x.dll.5.1.2.3.dist.sig" "$work/x.sig"
dp lint "$wapp"; expect 1 "$reg:5: the distributive does not verify with the application's key" "missing side file"
[[ "$OUT" == *".sig"* ]] || fail "the finding does not name the side file: $OUT"
mv "$work/x.sig" "$work/App/.dist/lib/x.dll.5.1.2.3.dist.sig"

# JSON: the same findings, line by line.
registry '<file alais="P2">plain2.xml</file>' '<file>missing.xml</file>'
dp lint "$wapp"; text="$OUT"
dpj lint "$wapp" --json
[ "$RC" = 1 ] || fail "lint --json exit code $RC"
[ "$(json_field '"\n".join([f["line"] for f in d["findings"]] + [d["summary"]])')" = "$text" ] || fail "lint --json: $JSON / $text"
[ "$(json_field '[f["line-number"] for f in d["findings"]]')" = "[8, 9]" ] || fail "lint --json line numbers: $JSON"
[ "$(json_field '[(f["code"], f["name"]) for f in d["findings"]]')" = "[('L012', 'unknown-attribute'), ('L030', 'missing-file')]" ] \
  || fail "lint --json codes: $JSON"

dp lint; expect 2 "takes 1 argument" "usage"
dp lint "$(w "$work/none")"; expect 2 "not found" "no folder"

# ---- an attribute of 100 MB: refused by the tag scan at its line, before the XML parser
# (which would take about a minute over it)
python3 - "$app/registry.xml" <<'PY'
import sys
open(sys.argv[1], "w").write('<?xml version="1.0"?>\r\n<application>\r\n<lintra id="LintraRegistry" big="'
                             + "x" * (100 << 20) + '">\r\n<file>plain.xml</file>\r\n</lintra>\r\n</application>\r\n')
PY
dp lint "$wapp"
expect 1 "registry.xml:3: attribute big of <lintra> holds 104857600 bytes; lint reads values of at most 1048576 bytes" "a 100 MB attribute"
[[ "$OUT" == *"[L005 huge-value]"* ]] || fail "a 100 MB attribute: no L005: $OUT"
registry

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
