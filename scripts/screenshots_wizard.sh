#!/usr/bin/env bash
# Pictures of every wizard page in every style, in two languages, at 96 and 144 DPI:
# runs the end-to-end walk through the pages in a copy of the Wine prefix with the screen
# resolution set, and writes PNG files to build/screenshots/wizard/<dpi>/ (one page per style is
# kept in docs/wizard-styles/ for authors choosing a style).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/screenshots/wizard}
source "$root/tests/wine/env.sh"
base=$WINEPREFIX
copy=$(mktemp -d /tmp/rp-wizard-shots.XXXXXX)
trap 'rm -rf "$copy"' EXIT
cp -a "$base" "$copy/prefix"
export RP_WINEPREFIX=$copy/prefix WINEPREFIX=$copy/prefix
for dpi in 96 144; do
  dir=$out/$dpi
  rm -rf "$dir"; mkdir -p "$dir"
  # The resolution is read when the server starts: set it, restart, then run the walk.
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/tests/wine/session.sh" bash -c "
    wine reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
    wineserver -k; sleep 1; bash '$root/tests/wine/server.sh' start
    RP_SCREENSHOTS='Z:$dir' wine '$root/build/windows/rp_e2e_tests.exe' \
      --gtest_filter=WizardPages.InteractiveInstallAndUninstallThroughThePagesInEveryStyle" >/dev/null 2>&1 || true
  for f in "$dir"/*.bmp; do [ -f "$f" ] && convert "$f" "${f%.bmp}.png" && rm -f "$f"; done
  echo "$dpi DPI: $(ls "$dir" | wc -l) pictures in $dir"
done
