#!/usr/bin/env bash
# Every example of docs/registry.md, taken from the page by its marker line, in an
# application folder of its own: the good ones lint clean and start the host with
# "-full-check" after `distpack pack --registry`; the one that breaks the order rule
# gives the finding and the start-up failure the page describes.
#   registry-examples.sh BUILD_DIR HOST_EXE DEMO_DLL
set -uo pipefail
build="$1"; host="$2"; demodll="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
doc="$here/../../docs/registry.md"
source "$here/../dist/distpack-lib.sh"

dp keygen "$(w "$work/keys")"; expect 0 "public.key" "keygen"
key="$(w "$work/keys/private.key")"

# The examples: "<!-- example: SET/FILE -->" followed by a fenced block, written out
# in the code page they declare.
python3 - "$doc" "$work/examples" <<'PY' || fail "cannot take the examples from $doc"
import os, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
found = re.findall(r"<!-- example: (\S+) -->\n```xml\n(.*?)```\n", text, re.S)
if not found: sys.exit("no examples")
for name, body in found:
    path = os.path.join(sys.argv[2], name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(body.replace("\n", "\r\n").encode("cp1251"))
    print(name)
PY
examples="$(cd "$work/examples" && find . -name '*.xml' | sort)"
for want in ./inline/app.xml ./mounted/app.xml ./mounted/registry.xml ./mounted/files.xml ./order/app.xml; do
  [[ "$examples" == *"$want"* ]] || fail "the page has no example $want"
done

# SET: an application folder holding the set's files and what they name.
folder() {
  app="$work/$1/bin"; wapp="$(w "$app")"
  mkdir -p "$app/lib" "$app/forms"
  cp -r "$work/examples/$1/." "$app/"
  cp "${ORVEL_PACKER_DLL:?the packer library, set by the test}" "$demodll" "$app/lib/"
  printf '[Loader]\r\nVersion=1.0.0.0\r\n' > "$app/loader.ini"
  printf '<settings><mode>full</mode></settings>\r\n' > "$app/settings.xml"
  printf '<form/>\r\n' > "$app/forms/main.xml"
  printf '[User]\r\nLogin=demo\r\n' > "$app/user.ini.vendor"
  cp "$loader" "$app/loader.exe"; cp "$host" "$app/app.exe"
  printf 'host.Echo("started " + host.CreateObject("Demo.Greeting").Greet("docs"));\r\n' > "$app/start.js"
  dp embed-key "$(w "$app/loader.exe")" "$(w "$work/keys/public.key")"; expect 0 "PublicKey" "$1: embed the key"
}
start() { wrun "$app/app.exe" -full-check "$(w "$app/start.js")"; }

for set in inline mounted; do
  folder "$set"
  dp pack --key "$key" --registry "$wapp"; expect 0 "DemoLib.dll 1.0.0.3: " "$set: pack --registry"
  packed="$OUT"
  dp check "$wapp"; expect 0 "intact" "$set: check after pack --registry"
  [[ "$OUT" == *" 0 intact"* || "$OUT" == *"differs"* || "$OUT" == *"missing"* ]] && fail "$set: check: $OUT"
  # Only the versioned files were packed, each into its own distributive.
  find "$work/$set/.dist" >&2;   n_dist=$(find "$work/$set/.dist" -type f -name '*.dist' | wc -l); n_told=$(grep -c '[.]dist$' <<< "$packed")
  [ "$n_dist" = "$n_told" ] || fail "$set: pack --registry made $n_dist distributive(s), told of $n_told: $packed"
  [[ "$packed" == *PackerLib* ]] && fail "$set: pack --registry packed a file without a version: $packed"
  dp lint "$wapp"; expect 0 "no findings" "$set: lint"
  start; expect 0 "started" "$set: -full-check start-up"
done

folder order
dp pack --key "$key" --registry "$wapp"; expect 0 "DemoLib.dll 1.0.0.3: " "order: pack --registry"
dp lint "$wapp"
expect 1 "$(w "$app/app.xml"):4: $(w "$app/lib/DemoLib.dll") may need restoring but is listed before the library of the packer class {7571C094-046D-4767-B863-AED16F401C6C}" "order: lint"
start; expect 1 "Cannot find dll for CLSID" "order: the start-up fails"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
