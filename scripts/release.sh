#!/usr/bin/env bash
# Makes the release archive: the runtime, the builder for Linux (x86-64) and Windows, the documents
# and the example projects, in one reproducible .tar.gz with a SHA-256 checksum file beside it.
#   scripts/release.sh [--no-build] [--out DIR] [--windows TREE] [--host TREE]
# Without --no-build both trees are brought up to date first (scripts/build.sh). The same sources
# and binaries always give the same bytes: names sorted, every time stamp set to the last commit's
# time (or $SOURCE_DATE_EPOCH), owner and group 0, fixed modes, gzip without name or time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/release"
windows="$root/build/windows"
host="$root/build/host"
build=true
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) build=false ;;
    --out) out=$2; shift ;;
    --windows) windows=$2; shift ;;
    --host) host=$2; shift ;;
    *) echo "usage: release.sh [--no-build] [--out DIR] [--windows TREE] [--host TREE]" >&2; exit 2 ;;
  esac
  shift
done
$build && bash "$root/scripts/build.sh"

version=$(sed -n 's/.*kRuntimeVersion = "\([^"]*\)".*/\1/p' "$root/core/build_info.h")
[ -n "$version" ] || { echo "release.sh: no version in core/build_info.h" >&2; exit 1; }
[ "$(uname -m)" = x86_64 ] || { echo "release.sh: the Linux builder must be built on x86-64" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
for f in "$windows/ramparton-setup.exe" "$windows/ramparton-build.exe" "$host/ramparton-build"; do
  [ -f "$f" ] || { echo "release.sh: $f is missing (build it first, or drop --no-build)" >&2; exit 1; }
done

name="ramparton-setup-$version"
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "$out/stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
top="$stage/$name"
mkdir -p "$top/windows" "$top/linux-x86_64" "$top/docs" "$top/examples"

# The Linux builder finds the runtime in ../windows of its own folder, the Windows builder beside
# itself, so neither needs --runtime. The Windows programs are stripped by their links (strip would
# stamp the PE header with the clock); the Linux builder is stripped here.
cp "$windows/ramparton-setup.exe" "$windows/ramparton-build.exe" "$top/windows/"
strip -o "$top/linux-x86_64/ramparton-build" "$host/ramparton-build"
cp "$root/README.md" "$top/"
cp -r "$root/docs/." "$top/docs/"
# The example projects, without the repository's demo script (it drives this tree's Wine prefix).
(cd "$root/examples" && find . -mindepth 1 -maxdepth 1 -type d -print0 | xargs -0 -I{} cp -r {} "$top/examples/")

# Fixed modes, whatever the umask and the checkout gave.
find "$top" -type d -exec chmod 755 {} +
find "$top" -type f -exec chmod 644 {} +
chmod 755 "$top/linux-x86_64/ramparton-build"
(cd "$top" && find . -type f ! -name SHA256SUMS -print | LC_ALL=C sort | sed 's|^\./||' |
   while IFS= read -r f; do sha256sum "$f"; done >SHA256SUMS)
chmod 644 "$top/SHA256SUMS"

archive="$name.tar.gz"
(cd "$stage" && LC_ALL=C tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
   --format=gnu -cf - "$name" | gzip -n -9 >"$out/$archive.part")
mv "$out/$archive.part" "$out/$archive"
(cd "$out" && sha256sum "$archive" >"$archive.sha256")
echo "$out/$archive"
cat "$out/$archive.sha256"
