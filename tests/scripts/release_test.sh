#!/usr/bin/env bash
# The release archive is reproducible: scripts/release.sh run twice on the same build trees, with
# another umask and fresh file times the second time, gives the same bytes; the checksum files
# verify; the archive holds the runtime, both builders, the documents and the examples, every
# entry owned by 0 with the commit's time. Skips (77) when a build tree is missing.
#   release_test.sh <windows build tree> <host build tree>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
windows=$1 host=$2
for f in "$windows/ramparton-setup.exe" "$windows/ramparton-build.exe" "$host/ramparton-build"; do
  [ -f "$f" ] || { echo "skipped: $f is not built"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

bash "$root/scripts/release.sh" --no-build --windows "$windows" --host "$host" --out "$work/a" >/dev/null
(umask 077; bash "$root/scripts/release.sh" --no-build --windows "$windows" --host "$host" --out "$work/b" >/dev/null)
archive=$(cd "$work/a" && ls *.tar.gz)
[ -n "$archive" ] || fail "no archive made"
cmp "$work/a/$archive" "$work/b/$archive" || fail "two runs gave different archives"
cmp "$work/a/$archive.sha256" "$work/b/$archive.sha256" || fail "two runs gave different checksum files"
(cd "$work/a" && sha256sum -c --quiet "$archive.sha256") || fail "the checksum file does not match"

name=${archive%.tar.gz}
listing=$(tar -tzvf "$work/a/$archive")
for entry in windows/ramparton-setup.exe windows/ramparton-build.exe linux-x86_64/ramparton-build README.md SHA256SUMS \
             docs/builder.md docs/deployment.md docs/release.md docs/project.schema.json \
             examples/hello/project.json examples/notes/project.json examples/upgrade/1.1/project.json \
             examples/bilingual/project.json; do
  grep -q " $name/$entry\$" <<<"$listing" || fail "$entry is not in the archive"
done
if grep -v ' root/root \| 0/0 ' <<<"$listing" | grep -q .; then fail "an entry is not owned by 0/0"; fi
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')
if TZ=UTC tar --utc -tzvf "$work/a/$archive" | grep -v -- " $stamp " | grep -q .; then
  fail "an entry's time is not the commit's ($stamp)"
fi
mkdir "$work/x"
tar -xzf "$work/a/$archive" -C "$work/x"
(cd "$work/x/$name" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS inside the archive does not match"
cmp "$windows/ramparton-setup.exe" "$work/x/$name/windows/ramparton-setup.exe" || fail "the runtime differs from the build's"
# The Linux builder of the archive finds the runtime in ../windows by itself.
"$work/x/$name/linux-x86_64/ramparton-build" "$work/x/$name/examples/hello/project.json" -o "$work/hello.exe" --quiet ||
  fail "the archive's builder cannot build the hello example"
"$work/x/$name/linux-x86_64/ramparton-build" inspect "$work/hello.exe" >/dev/null || fail "the example installer does not verify"
echo "ok: $archive is reproducible"
