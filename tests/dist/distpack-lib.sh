# Shared by the end-to-end scripts of distpack: source it with build and here set; the
# test's settings name the tools in ORVEL_DISTPACK_EXE and ORVEL_LOADER_EXE, and the
# packer library in ORVEL_PACKER_DLL.
run="$here/../../cmake/wine-run.sh"
distpack="${ORVEL_DISTPACK_EXE:?distpack, set by the test}"
loader="${ORVEL_LOADER_EXE:?loader, set by the test}"
packerdll="${ORVEL_PACKER_DLL:-}"

work="$(mktemp -d "$build/distpack-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

w() { local p="$1"; p="${p//\//\\}"; echo "Z:$p"; }   # Windows form of a Linux path
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs a program under Wine; sets OUT (stdout and stderr, without CR) and RC.
wrun() { OUT="$("$run" "$@" </dev/null 2>&1 | tr -d '\r')"; RC=${PIPESTATUS[0]}; }
dp() { wrun "$distpack" "$@"; }
# distpack with standard output alone into JSON (a --json document), RC its exit code;
# the document is held against its verb's schema in docs/schemas.
dpj() {
  JSON="$("$run" "$distpack" "$@" </dev/null 2>/dev/null | tr -d '\r')"; RC=${PIPESTATUS[0]}
  local schema="$here/../../docs/schemas/distpack-$1.schema.json" problems
  [ -f "$schema" ] || { fail "no JSON schema for \"$1\" ($schema)"; return; }
  problems="$(python3 "$here/json-schema.py" "$schema" "$JSON" 2>&1)" || fail "distpack $* --json: not as $(basename "$schema") says: $problems; $JSON"
}
# A value of the JSON document: dpj_field 'd["files"][0]["line"]'.
json_field() { python3 -c 'import json,sys; d=json.loads(sys.argv[2]); print(eval(sys.argv[1]))' "$1" "$JSON"; }

# expect RC TEXT: the last command's exit code is RC and its output holds TEXT.
expect() {
  local rc="$1" text="$2" what="${3:-}"
  [ "$RC" = "$rc" ] || fail "$what: exit code $RC, expected $rc; output: $OUT"
  [[ "$OUT" == *"$text"* ]] || fail "$what: output lacks \"$text\": $OUT"
}

# A key pair in $work/keys ($key: its private key, Windows form) and an application
# folder $app with its lib folder ($wapp: $app, Windows form).
new_app() {
  dp keygen "$(w "$work/keys")"; expect 0 "public.key" "keygen"
  key="$(w "$work/keys/private.key")"
  app="$work/App/bin"; wapp="$(w "$app")"
  mkdir -p "$app/lib"
}

# new_app as a host application: $verdll as lib\x.dll, the packer library, loader.exe
# holding both public keys, the host program $host as app.exe with start.js (it echoes
# "started"), and app.xml mounting registry.xml (the caller writes that). $errlog: the
# start-up's error log.
new_host_app() {
  new_app
  cp "$verdll" "$app/lib/x.dll"
  cp "${packerdll:?the packer library, set by the test}" "$app/lib/PackerLib.dll"
  cp "$loader" "$app/loader.exe"
  cp "$host" "$app/app.exe"
  printf 'host.Echo("started");\r\n' > "$app/start.js"
  printf '<?xml version="1.0"?>\r\n<mount src="registry.xml"/>\r\n' > "$app/app.xml"
  dp embed-key "$(w "$app/loader.exe")" "$(w "$work/keys/public.key")" "$(w "$work/keys/ed25519.pub")"
  expect 0 "StrongKey" "embed both keys"
  errlog="$app/app.lintra.error.log"
}
# A "-full-check" start-up of the host application, bounded from outside: OUT and RC, and
# TIMED_OUT set when it had to be stopped.
start_app() {
  rm -f "$errlog"
  OUT="$(timeout 100 "$run" "$app/app.exe" -full-check "$(w "$app/start.js")" </dev/null 2>&1 | tr -d '\r')"
  RC=${PIPESTATUS[0]}
  [ "$RC" = 124 ] && TIMED_OUT=1 || TIMED_OUT=0
}
