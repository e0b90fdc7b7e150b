#!/usr/bin/env bash
# Installs the cross toolchain, Wine and the test tools when something is missing.
# Idempotent: a machine that has everything is left alone (no apt-get call at all).
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

pkgs=(wine wine32:i386 wine64 g++-mingw-w64-i686 mingw-w64-tools binutils-mingw-w64-i686
      libwine-dev libgcrypt-mingw-w64-dev libz-mingw-w64-dev cmake make googletest
      xvfb xauth imagemagick fonts-wine python3 locales libgcrypt20-dev
      clang libclang-rt-14-dev zlib1g-dev python3-cryptography python3-jsonschema libcli11-dev nlohmann-json3-dev clang-format
      libisal-dev nginx openssl)
for p in "${pkgs[@]}"; do have_pkg "$p" || need+=("$p"); done

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${need[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq </dev/null
# The tests start nginx themselves on loopback ports: the package's own service is not
# started while it installs.
policy=""
if [[ " ${need[*]} " == *" nginx "* ]] && [ ! -e /usr/sbin/policy-rc.d ]; then
  policy=/usr/sbin/policy-rc.d
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null && $SUDO chmod +x "$policy"
fi
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null
[ -z "$policy" ] || $SUDO rm -f "$policy"
