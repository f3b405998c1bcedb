#!/usr/bin/env bash
# The Windows builder (ramparton-build.exe under Wine) and the Linux one make the same installer,
# byte for byte, from a project that uses most of what a project can say: folder walks with
# prefixes, include and exclude lists, names outside ASCII, time stamps from the files and from the
# project, attributes, kinds, shortcuts, a translation file, licence and readme files, pictures,
# icons, registry files, rules and lists, in several codings with many archive blocks. `list`
# prints the same and `extract` writes the same files with the same times.
#   same_output_test.sh <windows build tree> <host build tree>
set -euo pipefail
windows=$(cd "$1" && pwd)
host=$(cd "$2" && pwd)
[ -x "$host/ramparton-build" ] || { echo "no host builder in $host: skipped"; exit 77; }
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/wine/env.sh"
work=$(mktemp -d "$windows/same-output.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"  # on Wine's Z: drive, so that the relative paths mean the same to both builders
fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir -p app/bin app/docs/empty $'app/d\xc3\xa9j\xc3\xa0' extra
printf 'program\r\n' >app/bin/tool.exe
printf 'library' >app/bin/helper.dll
printf 'skip me' >app/bin/cache.tmp
printf 'read me\r\n' >app/docs/readme.txt
printf 'caf\xc3\xa9' >$'app/d\xc3\xa9j\xc3\xa0/\xe2\x82\xac price.txt'
head -c 300000 /dev/zero | tr '\0' 'x' >app/bin/big.dat
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "%d line %x\n", i, i * 7919 }' >app/bin/data.txt
printf 'font' >extra/face.ttf
printf 'licence text\r\n' >licence.txt
printf 'BM0123456789ABpacked bitmap bytes' >back.bmp
printf 'icon bytes' >app.ico
printf 'REGEDIT4\r\n' >merge.reg
printf 'HKLM\\Software\\Same\\Output,Value,1\r\n' >entries.txt
printf '{"49": "Abbrechen", "81": "Nur f\xc3\xbcr %%d-Bit-Windows."}' >deutsch.json
ln -s docs app/docs-link                   # a linked folder and a linked file: named by the link
ln -s readme.txt app/docs/readme-link.txt
touch -d '2020-03-04 05:06:07 UTC' app/bin/tool.exe app/docs/readme.txt
touch -d '2019-12-31 23:59:59 UTC' app/bin/helper.dll

project() { # coding-json
  cat <<JSON
{
  "product": {"name": "Same Output \u00c9", "company": "Builders", "version": "2.3.4b", "uninstallKey": "SameOutput",
              "installFolder": "%ProgramFiles%\\\\Same Output", "icon": "app.ico", "registryKey": "Builders\\\\Same"},
  "options": {"chooseFolder": true, "progressWindow": true, "compareVersions": true, "restorePoint": true,
              "startMode": "interactive", "statusPause": 100, "extraSpace": "0x100000"},
  "coding": $1,
  "wizard": {"licences": [{"file": "licence.txt"}, {"text": "second licence \u2713"}], "readmes": [{"text": "notes"}],
             "pageStyles": {"greeting": 2, "summary": 3}, "password": "s\u00e9same"},
  "background": {"title": "<product>", "bitmap": "back.bmp", "topColor": "#102030", "copyright": {"text": "(c) Builders"}},
  "uninstall": {"icon": "app.ico", "time": "2021-01-01", "values": [{"name": "Comments", "data": "\u00fcber"}]},
  "batches": {"postInstall": "echo done"},
  "versions": {"noDowngradeBelow": "2.0"},
  "registry": {"entriesFile": "entries.txt", "mergeFile": "merge.reg"},
  "fileDeletions": [{"path": "%InstallPath%\\\\old.txt", "condition": 1}],
  "associations": [{"extension": ".same", "label": "SameOutput.File", "command": "\"%InstallPath%\\\\bin\\\\tool.exe\" \"%1\""}],
  "shortcuts": [{"target": "%InstallPath%\\\\docs\\\\readme.txt", "name": "Read me", "startMenu": true, "showMode": 2}],
  "autoClose": [{"program": "tool.exe", "action": 1}],
  "languages": [{"name": "Deutsch", "file": "deutsch.json"}, {"name": "English", "strings": {"0": "<product> setup"}}],
  "files": [
    {"source": "app/bin/tool.exe", "name": "bin/tool.exe", "startMenuShortcut": true, "desktopShortcut": true,
     "shortcutName": "Tool \u00e9", "icon": "%InstallPath%\\\\bin\\\\tool.exe", "arguments": "/x \u00e9", "overwrite": 2},
    {"source": "extra/face.ttf", "kind": "font", "fontFace": "Face (TrueType)", "time": "none"},
    {"source": "licence.txt", "name": "eula.txt", "attributes": ["readonly", "hidden"],
     "time": {"year": 2022, "month": 6, "day": 7, "hour": -1}}
  ],
  "folders": [
    {"source": "app", "prefix": "pkg", "exclude": ["*.tmp", "bin\\\\tool.exe"], "kind": "versioned", "fileVersion": "1.0"},
    {"source": "app/docs", "prefix": "more/", "recursive": false, "include": ["*.txt"], "toUninstallFolder": true,
     "time": "2018-08-08T08:08:08Z", "attributes": "0x20"}
  ]
}
JSON
}

codings=(
  '{"cipher": "blowfish", "compress": true, "archiveInFile": true, "blockSize": 4096, "threads": 3}'
  '{"cipher": "mask", "compress": false, "blockSize": 65536, "level": 1, "stubChecksum": false, "uninstallerImage": false}'
  '{"cipher": "blowfish", "key": "0123456789abcdef", "level": 0, "threads": 1}'
)
for i in "${!codings[@]}"; do
  project "${codings[$i]}" >"project$i.json"
  "$host/ramparton-build" "project$i.json" -o "linux$i.exe" --runtime "$windows/ramparton-setup.exe" --quiet ||
    fail "coding $i: the Linux builder"
  wine "$windows/ramparton-build.exe" "project$i.json" -o "windows$i.exe" --runtime "$windows/ramparton-setup.exe" \
    --quiet || fail "coding $i: the Windows builder"
  cmp "linux$i.exe" "windows$i.exe" || fail "coding $i: the installers differ"

  "$host/ramparton-build" list "linux$i.exe" >"linux$i.list" || fail "coding $i: list (Linux)"
  wine "$windows/ramparton-build.exe" list "linux$i.exe" | tr -d '\r' >"windows$i.list" || fail "coding $i: list (Windows)"
  cmp "linux$i.list" "windows$i.list" || fail "coding $i: the listings differ"
  grep -q 'pkg/d.j./. price.txt' "linux$i.list" || { cat "linux$i.list"; fail "coding $i: the walked name outside ASCII"; }
  grep -q '2020-03-04 05:06:07  ----  bin/tool.exe' "linux$i.list" || fail "coding $i: the file's own time"
  grep -q 'rh--  eula.txt' "linux$i.list" || { cat "linux$i.list"; fail "coding $i: the attributes"; }
  grep -q 'pkg/docs-link/readme-link.txt' "linux$i.list" || fail "coding $i: the linked folder"
  ! grep -q 'cache.tmp\|pkg/bin/tool.exe' "linux$i.list" || fail "coding $i: an excluded file is in the archive"

  "$host/ramparton-build" extract "linux$i.exe" -o "linux$i" >/dev/null || fail "coding $i: extract (Linux)"
  wine "$windows/ramparton-build.exe" extract "windows$i.exe" -o "windows$i" >/dev/null || fail "coding $i: extract (Windows)"
  diff -r "linux$i" "windows$i" || fail "coding $i: the extracted files differ"
  cmp app/bin/data.txt "linux$i/pkg/bin/data.txt" || fail "coding $i: data.txt extracted wrong"
  [ "$(stat -c %Y "linux$i/bin/tool.exe")" = "$(stat -c %Y "windows$i/bin/tool.exe")" ] ||
    fail "coding $i: the extracted times differ"
done
# Names outside ASCII on the command line reach the Windows builder whole (not through the ANSI
# code page).
cp project0.json $'proj\xc3\xa9t\xe2\x82\xac.json'
wine "$windows/ramparton-build.exe" $'proj\xc3\xa9t\xe2\x82\xac.json' -o $'s\xc3\xa9tup\xe2\x82\xac.exe' \
  --runtime "$windows/ramparton-setup.exe" --quiet || fail "the Windows builder with names outside ASCII"
cmp linux0.exe $'s\xc3\xa9tup\xe2\x82\xac.exe' || fail "the installer named outside ASCII differs"
echo "the Linux and the Windows builder made the same installers"
