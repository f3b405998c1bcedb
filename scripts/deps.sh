#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (run as root; quick when ready).
set -euo pipefail
packages=(g++ make cmake ninja-build g++-mingw-w64-i686 mingw-w64-i686-dev mingw-w64-tools
          libz-mingw-w64-dev zlib1g-dev googletest nlohmann-json3-dev
          wine wine32:i386 wine64 xvfb xauth x11-apps imagemagick time python3
          wixl msitools liblnk-utils osslsigncode openssl fonts-dejavu-core e2fsprogs mount
          clang libclang-rt-14-dev dnsmasq-base libgnutls30:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO dpkg --add-architecture i386
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
