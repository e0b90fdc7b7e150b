#!/usr/bin/env bash
# scripts/orvel.sh as a user runs it, from a folder of their own with relative paths:
# keys, an application folder with its loader and bootstrap made by distpack, the
# loader's own answer, and a -full-check start-up of the host; then distpack copied
# alone, which says where its packer library goes, and finds it where it was told.
#   orvel-wrapper.sh BUILD_DIR HOST_EXE
set -uo pipefail
build="$1"; host="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
orvel="$here/../../scripts/orvel.sh"
export BUILD="$build"
work="$(mktemp -d "$build/orvel-wrapper.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# run ARGS...: OUT (stdout and stderr, without CR) and RC.
run() { OUT="$("$orvel" "$@" </dev/null 2>&1 | tr -d '\r')"; RC=${PIPESTATUS[0]}; }
expect() {
  [ "$RC" = "$1" ] || fail "$3: exit code $RC, expected $1; output: $OUT"
  [[ "$OUT" == *"$2"* ]] || fail "$3: output lacks \"$2\": $OUT"
}

run;                            expect 0 "scripts/orvel.sh distpack VERB" "usage"
run frobnicate;                 expect 2 "unknown program \"frobnicate\"" "unknown program"
run distpack --version;         expect 0 "distpack 1.0.0.0" "distpack --version"
run distpack keygen keys;       expect 0 "public.key" "keygen with a relative folder"
[ -s keys/private.key ] && [ -s keys/ed25519.pub ] || fail "keygen wrote no keys into ./keys"
mkdir -p app/lib
cp "$host" app/app.exe
cp "$build/components/packer/PackerLib.dll" app/lib/
cp "$build/tools/loader/loader.exe" app/loader.exe
printf 'host.Echo("started");\r\n' > app/start.js
run distpack embed-key app/loader.exe keys/public.key keys/ed25519.pub; expect 0 "StrongKey" "embed-key"
run loader app/loader.exe;      expect 0 "Public key: 512-bit RSA modulus" "the loader's answer"
run loader --help;              expect 1 "carries the public keys" "the built loader (no key in it yet: exit code 1)"
"$orvel" distpack manifest app --registry > registry.out 2>&1; RC=$?; OUT="$(cat registry.out)"
expect 0 '<lintra id="LintraRegistry">' "manifest --registry"
tr -d '\r' < registry.out | iconv -f UTF-8 -t CP1251 | sed 's/$/\r/' > app/app.xml
run distpack lint app;          expect 0 "no findings" "lint"
run host app/app.exe -full-check app/start.js; expect 0 "started" "a -full-check start-up through the wrapper"
run host;                       expect 2 "host needs the application's program" "host without a program"

# distpack alone in a folder: the message says where the packer library goes; told
# where it is, distpack finds it there.
mkdir alone; cp "$build/tools/distpack/distpack.exe" alone/
run alone/distpack.exe pack --key keys/private.key app/start.js --version 1.0.0.0
expect 2 "put PackerLib.dll into Z:" "distpack without its packer"
[[ "$OUT" == *"\\alone\\"* && "$OUT" == *"DISTPACK_PACKER"* ]] || fail "the message does not name the folder and the variable: $OUT"
packer="Z:$(realpath "$build/components/packer/PackerLib.dll" | tr / '\\')"
OUT="$(DISTPACK_PACKER="$packer" "$orvel" alone/distpack.exe pack --key keys/private.key --version 1.0.0.0 app/start.js </dev/null 2>&1 | tr -d '\r')"; RC=${PIPESTATUS[0]}
expect 0 "start.js.1.0.0.0.dist" "distpack with DISTPACK_PACKER"
OUT="$(DISTPACK_PACKER='Z:\nowhere\PackerLib.dll' "$orvel" alone/distpack.exe pack --key keys/private.key --version 1.0.0.0 app/start.js </dev/null 2>&1 | tr -d '\r')"; RC=${PIPESTATUS[0]}
expect 2 'DISTPACK_PACKER names Z:\nowhere\PackerLib.dll, which does not exist' "a DISTPACK_PACKER that names nothing"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
