#!/usr/bin/env bash
# The shared copy from a real web server: an nginx of our own on a free loopback port
# (with a redirect loop and a 503 place), the same folder over https with a certificate
# this script makes (self-signed: the client must refuse it), and a server of faults
# (stall after the headers, cut body); then the web-source tests under Wine, and
# everything stopped.
#   web-source.sh BUILD_DIR TEST_EXE [GTEST_ARGS...]
set -uo pipefail
build="$1"; exe="$2"; shift 2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/web-lib.sh"
run="$here/../../cmake/wine-run.sh"

work="$(mktemp -d "$build/web-source.XXXXXX")"
fault_pid=""
cleanup() {
  nginx_stop_all
  [ -n "$fault_pid" ] && kill "$fault_pid" 2>/dev/null && wait "$fault_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
  -keyout "$work/tls.key" -out "$work/tls.crt" >/dev/null 2>&1 || { echo "FAIL: openssl"; exit 1; }
openssl x509 -in "$work/tls.crt" -outform der -out "$work/tls.der" || exit 1
port="$(free_port)"; tls="$(free_port)"; faults="$(free_port)"; down="$(free_port)"
nginx_conf "$work" "
  server {
    listen 127.0.0.1:$port;
    access_log $work/origin.log orvel;
    root $work/www;
    location /loop/ { return 302 \$uri; }
    location /down503/ { return 503; }
  }
  server {
    listen 127.0.0.1:$tls ssl;
    ssl_certificate $work/tls.crt;
    ssl_certificate_key $work/tls.key;
    access_log $work/tls.log orvel;
    root $work/www;
  }"
nginx_start "$work"
python3 "$here/fault-server.py" "$faults" 240 </dev/null >/dev/null 2>&1 &
fault_pid=$!
wait_port "$port" && wait_port "$tls" && wait_port "$faults" || { echo "FAIL: servers did not start"; cat "$work/error.log"; exit 1; }

export ORVEL_WEB_ROOT="$(winpath "$work/www")"
export ORVEL_WEB_URL="http://127.0.0.1:$port"
export ORVEL_WEB_LOG="$(winpath "$work/origin.log")"
export ORVEL_WEB_TLS_URL="https://127.0.0.1:$tls"
export ORVEL_WEB_TLS_CERT_DER="$(winpath "$work/tls.der")"
export ORVEL_WEB_FAULTS="http://127.0.0.1:$faults"
export ORVEL_WEB_DOWN="http://127.0.0.1:$down"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-}"
timeout 200 "$run" "$exe" "$@" </dev/null
