#!/usr/bin/env bash
# Fetches Debian's libdeflate source package (apt-get source) and cross-builds its static library
# for 32-bit Windows into build/third_party/libdeflate (include/, lib/libdeflate.a), for the
# inflate measurement bench_inflate (bench/inflate/inflate_main.cpp). Nothing of it enters the
# repository; the runtime itself inflates with zlib (docs/benchmarks.md has the measurement).
# Run as root the first time: the source lines of Debian's archive are added when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/third_party/libdeflate
[ -f "$out/lib/libdeflate.a" ] && exit 0
if ! apt-get source --print-uris libdeflate >/dev/null 2>&1; then
  cat > /etc/apt/sources.list.d/ramparton-deb-src.sources <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
fi
rm -rf "$out"
mkdir -p "$out/src" "$out/include" "$out/lib" "$out/obj"
(cd "$out/src" && apt-get source -qq libdeflate >/dev/null)
src=$(find "$out/src" -mindepth 1 -maxdepth 1 -type d -name 'libdeflate-*' | head -1)
for c in "$src"/lib/*.c "$src"/lib/x86/*.c; do
  i686-w64-mingw32-gcc-posix -O2 -I"$src" -c "$c" -o "$out/obj/$(basename "$(dirname "$c")")_$(basename "$c" .c).o"
done
i686-w64-mingw32-ar rcs "$out/lib/libdeflate.a" "$out"/obj/*.o
cp "$src/libdeflate.h" "$out/include/"
echo "libdeflate $(basename "$src") built into $out"
