#!/usr/bin/env bash
# Configures and builds both trees: build/windows (runtime, builder, tests; cross-built)
# and build/host (builder and portable code with its tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${RP_JOBS:-$(nproc)}
configure() { # dir extra-args...
  local dir=$1; shift
  [ -f "$dir/build.ninja" ] || cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
}
what=${1:-all}
if [ "$what" = all ] || [ "$what" = windows ]; then
  configure "$root/build/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
  cmake --build "$root/build/windows" -j "$jobs"
fi
if [ "$what" = all ] || [ "$what" = host ]; then
  configure "$root/build/host"
  cmake --build "$root/build/host" -j "$jobs"
fi
