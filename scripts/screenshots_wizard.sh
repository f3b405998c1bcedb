#!/usr/bin/env bash
# Pictures of every wizard page in every style at 96 and 144 DPI, in a copy of the Wine prefix with
# the screen resolution set, as PNG files in build/screenshots/wizard/<dpi>/:
# - style<n>-...: the end-to-end walk through the pages, in its two languages of made-up strings;
# - notes-style<n>-<page>: examples/notes built once per style with the builder's default English
#   strings and walked with Next by tests/tools/rp_page_shots.exe (greeting, licence, destination,
#   startmenu, summary; the first style's greeting is a message box).
# With --docs the example's greeting, destination and summary pages of each style at 96 DPI are
# copied to docs/wizard-styles/ for authors choosing a style (docs/builder.md shows them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
docs=no
if [ "${1:-}" = --docs ]; then docs=yes; shift; fi
out=${1:-$root/build/screenshots/wizard}
source "$root/tests/wine/env.sh"
base=$WINEPREFIX
copy=$(mktemp -d /tmp/rp-wizard-shots.XXXXXX)
trap 'rm -rf "$copy"' EXIT
cp -a "$base" "$copy/prefix"
export RP_WINEPREFIX=$copy/prefix WINEPREFIX=$copy/prefix
# The example installers, one per style, each its own product entry (removed before each walk, so
# that every walk is a first installation).
for style in 0 1 2 3; do
  project=$copy/notes-style$style
  cp -a "$root/examples/notes" "$project"
  python3 - "$project/project.json" "$style" <<'PY'
import json, sys
path, style = sys.argv[1], int(sys.argv[2])
p = json.load(open(path))
p["wizard"]["pageStyle"] = style
p["product"]["uninstallKey"] += "Style%d" % style
p["wizard"]["endProgram"] = "%InstallDir%\\notes.cmd"  # the summary page with its launch option
json.dump(p, open(path, "w"), indent=1)
PY
  (cd "$project" && "$root/build/host/ramparton-build" project.json -o "$copy/notes-style$style.exe" \
    --runtime "$root/build/windows/ramparton-setup.exe" >/dev/null)
  # The same example in German (longer texts) with every page: language, password, readme, all
  # four summary options; its walk also opens the folder browser on the destination page.
  project=$copy/notes-de-style$style
  cp -a "$root/examples/notes" "$project"
  python3 - "$project/project.json" "$style" "$root/scripts/screenshots_german.json" <<'PY'
import json, sys
path, style, german = sys.argv[1], int(sys.argv[2]), sys.argv[3]
p = json.load(open(path))
p["wizard"]["pageStyle"] = style
p["product"]["uninstallKey"] += "DeStyle%d" % style
p["wizard"]["password"] = "Geheim"
p["wizard"]["greetingLink"] = "https://example.invalid/notes"
p["wizard"]["readmes"] = [{"text": "Ramparton Notizen 2.0\r\n\r\nDiese Version zeigt Notizen schneller an."}]
p["wizard"]["endProgram"] = "%InstallDir%\\notes.cmd"
p["wizard"]["endFile1"] = "docs\\readme.txt"
p["wizard"]["endFile2"] = "docs\\readme.txt"
p["options"]["offerInstallLog"] = True
p["options"]["alwaysWriteInstallLog"] = True
p["languages"] = [{"name": "Deutsch", "strings": json.load(open(german))}, {"name": "Nederlands", "strings": {}}]  # no "English": Deutsch, the first, is preselected
json.dump(p, open(path, "w"), indent=1)
PY
  (cd "$project" && "$root/build/host/ramparton-build" project.json -o "$copy/notes-de-style$style.exe" \
    --runtime "$root/build/windows/ramparton-setup.exe" >/dev/null)
done
for dpi in 96 144; do
  dir=$out/$dpi
  rm -rf "$dir"; mkdir -p "$dir"
  # 144 DPI on a screen one and a half times as large, as in scripts/screenshots.sh. Wine's
  # virtual desktop must have the size of the X screen: the pages are centred on the desktop's
  # work area, and whatever of the desktop lies outside the screen is captured black (the prefix
  # of a combined run comes from scripts/screenshots.sh, whose last desktop was 1536x1152).
  screen=$([ "$dpi" = 144 ] && echo 1536x1152 || echo 1024x768)
  # The resolution and the desktop size are read when the server starts: set them, restart, then
  # run the walk.
  xvfb-run -a -s "-screen 0 ${screen}x24" bash "$root/tests/wine/session.sh" bash -c "
    wine reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
    wine reg add 'HKCU\\Software\\Wine\\Explorer\\Desktops' /v Default /d $screen /f >/dev/null 2>&1
    wineserver -k; sleep 1; bash '$root/tests/wine/server.sh' start
    RP_SCREENSHOTS='Z:$dir' wine '$root/build/windows/rp_e2e_tests.exe' \
      --gtest_filter=WizardPages.InteractiveInstallAndUninstallThroughThePagesInEveryStyle >/dev/null 2>&1
    for style in 0 1 2 3; do
      wine reg delete 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RampartonNotesStyle'\$style /f >/dev/null 2>&1
      rm -rf '$copy/prefix/drive_c/Program Files (x86)/Ramparton Notes'
      wine '$root/build/windows/rp_page_shots.exe' 'Z:$dir' notes-style\$style \"Z:$copy/notes-style\$style.exe\" >/dev/null 2>&1 ||
        echo \"notes-style\$style: the walk did not reach the summary\" >&2
      wine reg delete 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RampartonNotesDeStyle'\$style /f >/dev/null 2>&1
      rm -rf '$copy/prefix/drive_c/Program Files (x86)/Ramparton Notes'
      RP_SHOTS_PASSWORD=Geheim RP_SHOTS_BROWSER=1 wine '$root/build/windows/rp_page_shots.exe' 'Z:$dir' notes-de-style\$style \"Z:$copy/notes-de-style\$style.exe\" >/dev/null 2>&1 ||
        echo \"notes-de-style\$style: the walk did not reach the summary\" >&2
    done" || true
  for f in "$dir"/*.bmp; do [ -f "$f" ] && convert "$f" "${f%.bmp}.png" && rm -f "$f"; done
  echo "$dpi DPI: $(ls "$dir" | wc -l) pictures in $dir"
done
if [ "$docs" = yes ]; then
  for style in 0 1 2 3; do
    for page in greeting destination summary; do
      cp "$out/96/notes-style$style-$page.png" "$root/docs/wizard-styles/$page-style$style.png"
    done
  done
fi
