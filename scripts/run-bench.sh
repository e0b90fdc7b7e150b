#!/usr/bin/env bash
# Runs every benchmark executable (bench_*.exe under <build>/bench) under Wine with a
# warm prefix and a persistent wineserver, ended afterwards. A benchmark named
# bench_*_display needs real windows: it runs under a virtual display and in a Wine
# desktop of its own, which do not hand back its exit code (its ratio line is the verdict).
# Afterwards the prefix's temporary folder must hold nothing the benchmarks made.
set -uo pipefail
build="$(cd "${1:-build}" && pwd)"
export ORVEL_BUILD_DIR="$build"
source "$(dirname "$0")/../cmake/wine-env.sh"
trap 'orvel_wineserver_stop' EXIT
orvel_wineserver_start || exit 1

mapfile -t benches < <(find "$build/bench" -name 'bench_*.exe' -type f | sort)
if [ ${#benches[@]} -eq 0 ]; then
  echo "no benchmarks under $build/bench" >&2
  exit 1
fi
run_display() {
  local out
  out="$(mktemp)"
  xvfb-run -a -n $((100 + $$ % 20000)) -s "-screen 0 ${ORVEL_WINE_SCREEN}x24" \
    env LC_ALL=$ORVEL_WINE_LOCALE wine explorer "/desktop=orvelbench$$,$ORVEL_WINE_SCREEN" "$1" >"$out" 2>&1 </dev/null
  cat "$out"
  grep -q '(goal' "$out"
  local found=$?
  rm -f "$out"
  return $found
}

# The prefix's temporary folder, and what it held before the benchmarks.
temp="$(orvel_prefix_temp)"
before="$(mktemp)"
trap 'rm -f "$before"; orvel_wineserver_stop' EXIT
[ -n "$temp" ] && ls -A "$temp" | sort >"$before"

# The native CRC benchmark (our kernels compiled for the host against ISA-L), built once
# into the build folder; run before and after bench_crc, so that the Wine figures of the
# same kernel have native ones on either side.
native="$build/native-bench/native_bench_crc"
src="$(cd "$(dirname "$0")/.." && pwd)"
figures="$(mktemp)"
trap 'rm -f "$before" "$figures"; orvel_wineserver_stop' EXIT
if ! { env -u CC -u CXX cmake -S "$src/bench/native/project" -B "$build/native-bench" -DCMAKE_CXX_COMPILER=g++ \
         -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build "$build/native-bench" -j 2 >/dev/null; }; then
  echo "== native_bench_crc: not built (host g++ and libisal-dev needed)"
  native=""
fi
run_native() {
  [ -n "$native" ] || return 0
  echo "== native_bench_crc${1:+ $1}"
  "$native" $1 | tee -a "$figures"
}

# "openssl dgst -sha512" of a 100 MB file of its own (the size bench_strongsign hashes),
# best of three, as a "figure" line.
openssl_sha512() {
  command -v openssl >/dev/null || return 0
  local file="$build/bench-sha512.bin" best=0 t0 t1
  head -c $((100 << 20)) /dev/urandom >"$file"
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    openssl dgst -sha512 "$file" >/dev/null
    t1=$(date +%s%N)
    if [ "$best" -eq 0 ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); fi
  done
  rm -f "$file"
  awk -v ns="$best" 'BEGIN { if (ns > 0) printf "figure openssl-sha512 %.1f\n", 100 / (ns / 1e9) }' | tee -a "$figures"
}

rc=0
for exe in "${benches[@]}"; do
  echo "== $(basename "$exe" .exe)"
  case "$exe" in
    *_display.exe) ( cd "$(dirname "$exe")" && run_display "$exe" ) || { echo "   failed: no result"; rc=1; } ;;
    *bench_crc.exe)
      run_native ""
      ( cd "$(dirname "$exe")" && orvel_wine "$exe" </dev/null ) | tee -a "$figures"
      [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "   failed"; rc=1; }
      run_native --quick ;;
    *bench_shared_copy.exe)
      # The web source: an nginx of its own on a free loopback port, stopped at once after.
      ( source "$src/tests/Lintra/web-lib.sh"
        web="$(mktemp -d "$build/bench-web.XXXXXX")"; mkdir -p "$web/www"
        port="$(free_port)"
        nginx_conf "$web" "server { listen 127.0.0.1:$port; access_log off; root $web/www; }"
        nginx_start "$web"; wait_port "$port"
        ( cd "$(dirname "$exe")" && ORVEL_BENCH_WEB_ROOT="$(winpath "$web/www")" ORVEL_BENCH_WEB_URL="http://127.0.0.1:$port" \
            orvel_wine "$exe" </dev/null ); r=$?
        nginx_stop_all; rm -rf "$web"; exit $r ) || { echo "   failed"; rc=1; } ;;
    *bench_strongsign.exe)
      openssl_sha512
      ( cd "$(dirname "$exe")" && orvel_wine "$exe" </dev/null ) | tee -a "$figures"
      [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "   failed"; rc=1; }
      openssl_sha512 ;;
    *) ( cd "$(dirname "$exe")" && orvel_wine "$exe" </dev/null ) || { echo "   failed: exit $?"; rc=1; } ;;
  esac
done
# Our SHA-512 against openssl's, best of each side.
awk '$1 == "figure" && $2 == "sha512" { if ($3 > ours) ours = $3 }
     $1 == "figure" && $2 == "openssl-sha512" { if ($3 > peer) peer = $3 }
     END { if (ours > 0 && peer > 0)
             printf "== SHA-512 of 100 MB: ours %.0f MB/s, openssl dgst -sha512 %.0f MB/s, x%.2f (goal >= 0.8)\n", ours, peer, ours / peer }' "$figures"
# The best kernel under Wine against the same kernel native, best of each side.
awk '$1 == "figure" { k = $3; for (i = 4; i < NF; ++i) k = k " " $i; v = $NF + 0
                      if ($2 == "wine") { if (v > w[k]) w[k] = v } else if (v > n[k]) n[k] = v }
     END { for (k in w) if (n[k] > 0)
             printf "== CRC kernel under Wine against native, %s: %.0f against %.0f MB/s, x%.2f (goal >= 0.9)\n", k, w[k], n[k], w[k] / n[k] }' "$figures"
if [ -n "$temp" ]; then
  left="$(orvel_temp_left "$temp" "$before")"
  if [ -n "$left" ]; then
    echo "== left in $temp by the benchmarks:"
    while IFS= read -r name; do echo "   $(du -sh "$temp/$name" | cut -f1)  $name"; done <<<"$left"
    rc=1
  else
    echo "== nothing left in the temporary folder"
  fi
fi
exit $rc
