#!/usr/bin/env bash
# Screenshot harness: builds demonstration installers, shows each window and box under Xvfb at
# 96 and 144 DPI and writes PNG files to build/screenshots/, named
#   <window>-<style or kind>-<language>-<dpi>dpi.png
# (for example progress-style2-en-144dpi.png, box-cancel-question-de-96dpi.png). Nothing is
# compared; people look at the pictures. With --docs the small pictures of docs/images/ are
# refreshed from the 96 DPI set; --no-wizard leaves out the wizard pages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/screenshots
work=$out/work
docs=no wizard=yes
for option in "$@"; do
  case $option in
    --docs) docs=yes ;;
    --no-wizard) wizard=no ;;  # only the background window, the boxes and the progress page
  esac
done
bash "$root/scripts/build.sh" >/dev/null
mkdir -p "$out" "$work"
export RP_WINEPREFIX=$out/wineprefix  # its own prefix: the DPI setting must not reach the tests
bash "$root/tests/wine/prefix.sh"
source "$root/tests/wine/env.sh"
builder=$root/build/host/ramparton-build
runtime=$root/build/windows/ramparton-setup.exe
driver=$root/build/windows/rp_ui_driver.exe
tester=$root/build/windows/rp_test_window.exe
crasher=$root/build/windows/crash_probe.exe

# The demonstration projects: one per style and language, written by a small generator.
python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
german = {"53": "Möchten Sie <product> und alle zugehörigen Komponenten von Ihrem Computer entfernen?",
          "55": "Deinstallation von <product>", "71": "Bitte warten Sie, während <product> von Ihrem Computer entfernt wird.",
          "68": "Dateien werden entfernt...", "104": "&Deinstallieren", "110": "Hilfe erhalten",
          "109": "Bevor Sie <product> entfernen: Wenn etwas nicht funktioniert, erhalten Sie Hilfe.",
          "0": "<product> Installation", "8": "Dateien werden kopiert...", "20": "<product> Installation",
          "28": "Möchten Sie die Installation wirklich abbrechen?", "39": "Bitte warten Sie, während <product> installiert wird.",
          "49": "Abbrechen", "54": "Installation", "65": "<product> Installation", "79": "&Ja", "80": "&Nein",
          "98": "Die Installation wurde abgebrochen.", "99": "%s läuft noch. Bitte schließen Sie das Programm und klicken Sie auf Wiederholen.",
          "100": "&Wiederholen", "111": "Abgebrochen"}
def project(name, style, language, extra=None):
    p = {
        "product": {"name": "Ramparton Demo", "company": "Ramparton Examples", "description": "demonstration",
                    "version": "2.1", "uninstallKey": name, "installFolder": "C:\\rp-shots\\" + name},
        "options": {"flags": "0x44", "progressWindow": True, "statusPause": 9999, "skipGreeting": True},
        "background": {"taskbarText": "Ramparton Demo Setup", "title": "Ramparton Demo", "titlePosition": 2,
                       "titleShadow": 100, "titleSize": 1.6, "topColor": "#0B3D66", "bottomColor": "#02101C",
                       "copyright": {"position": 6, "text": "Ramparton Examples - demonstration installer"}},
        "wizard": {"pageStyle": style, "progressPosition": 0x1B},
        "time": "2024-01-01T12:00:00Z",
        "files": [{"source": "readme.txt", "name": "readme.txt"}],
    }
    if language == "de":
        p["languages"] = [{"name": "Deutsch", "strings": german}]
    if extra:
        extra(p)
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "readme.txt"), "w").write("Ramparton demonstration product.\r\n")
    json.dump(p, open(os.path.join(folder, "project.json"), "w"), indent=1)
for style in range(4):
    project("style%d-en" % style, style, "en")
project("style1-de", 1, "de")
def background(p):
    p["background"]["bitmap"] = "emblem.bmp"
    p["background"]["bitmapSize"] = 40
    p["background"]["stretchMode"] = 1
    p["wizard"]["progressPosition"] = 0x12
project("background-en", 1, "en", background)
# An AutoClose rule that asks the user to close the demonstration editor (rp_test_window.exe).
def editor(p):
    p["autoClose"] = [{"windowClass": "RpShotEditor", "windowTitle": "", "program": "Demo Editor", "action": 2, "option": 1}]
project("autoclose-en", 1, "en", editor)
project("autoclose-de", 1, "de", editor)
# A long program name: the Retry/Cancel text runs over several lines.
def long_editor(p):
    editor(p)
    p["autoClose"][0]["program"] = "Der Demonstrations-Editor mit einem sehr langen Programmnamen, der zwei Zeilen braucht"
project("autoclose-long-de", 1, "de", long_editor)
# The uninstaller's windows: its support offer and its progress page, which stays on screen long
# enough for a picture while it removes a few thousand files.
def uninstaller(p):
    p["product"]["supportOffer"] = "https://support.example.invalid/demo"
    p["folders"] = [{"source": "bulk"}]
for style, language in ((1, "en"), (2, "en"), (3, "de")):
    name = "uninstall%d-%s" % (style, language)
    project(name, style, language, uninstaller)
    bulk = os.path.join(work, name, "bulk")
    os.makedirs(bulk, exist_ok=True)
    for i in range(3000):
        open(os.path.join(bulk, "f%04d.txt" % i), "w").write("%d\r\n" % i)
PY
# Our own emblem for the background picture demonstration.
convert -size 240x240 xc:'#0B3D66' -fill '#E0B050' -draw 'circle 120,120 120,20' \
  -fill '#0B3D66' -draw 'rectangle 70,90 170,175' \
  -fill '#E0B050' -draw 'rectangle 70,70 88,95 rectangle 111,70 129,95 rectangle 152,70 170,95' \
  -fill '#5A3A1A' -draw 'roundrectangle 106,130 134,175 12,12' -type TrueColor "BMP3:$work/background-en/emblem.bmp"
for name in "$work"/*/; do
  name=$(basename "$name")
  (cd "$work/$name" && "$builder" project.json -o "$work/$name.exe" --runtime "$runtime" >/dev/null)
done

winpath() { echo "Z:${1//\//\\}"; }

# One scene: the driver starts the program and stops at each "shot:" step until the picture is taken.
scene() { # dpi steps program args...
  local dpi=$1 steps=$2; shift 2
  # Each scene is a first installation: the product's uninstall entry goes first.
  local key; key=$(basename "${1//\\//}" .exe)
  wine reg delete "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$key" /f >/dev/null 2>&1 || true
  wine "$driver" "$(winpath "$work")" "$steps" "$@" >/dev/null 2>&1 &
  local pid=$!
  while kill -0 $pid 2>/dev/null; do
    for ready in "$work"/*.ready; do
      [ -e "$ready" ] || continue
      local shot; shot=$(basename "$ready" .ready)
      xwd -root -silent | convert xwd:- "$out/$shot-${dpi}dpi.png"
      rm -f "$ready"
    done
    sleep 0.1
  done
  wait $pid || echo "scene did not finish: $steps" >&2
}

run_all() { # dpi
  local dpi=$1
  for style in 0 1 2 3; do
    scene "$dpi" "page;sleep:500;shot:progress-style$style-en" "$(winpath "$work/style$style-en.exe")"
  done
  scene "$dpi" "page;sleep:300;shot:progress-style1-de;press:1003;box;shot:box-cancel-question-de;press:6;box;shot:box-cancel-notice-de" \
    "$(winpath "$work/style1-de.exe")"
  scene "$dpi" "page;press:1003;box;shot:box-cancel-question-en;press:6;box;shot:box-cancel-notice-en" \
    "$(winpath "$work/style1-en.exe")"
  scene "$dpi" "page;sleep:800;shot:background-picture-en" "$(winpath "$work/background-en.exe")"
  # The uninstaller: its background from the uninstall entry and the confirmation question.
  wine "$work/style2-en.exe" /a >/dev/null 2>&1 || true
  scene "$dpi" "window:ZIR Window Class;box;shot:uninstall-confirm-en;press:7" \
    "C:\\rp-shots\\style2-en\\Uninstall\\uninstall.exe" "/u:style2-en"
  # An error box: the uninstaller without its data file.
  rm -f "$WINEPREFIX/drive_c/rp-shots/style2-en/Uninstall/Uninstall.DAT"
  scene "$dpi" "window:ZIR Window Class;box;shot:box-error-en;press:1" \
    "C:\\rp-shots\\style2-en\\Uninstall\\uninstall.exe" "/u:style2-en"
  # The Retry/Cancel prompt of an AutoClose rule while the demonstration editor runs; Cancel ends
  # the installation with the cancel notice.
  wine "$tester" RpShotEditor "Demo Editor" >/dev/null 2>&1 &
  local editor=$!
  sleep 1
  for language in en de; do
    scene "$dpi" "box;shot:box-retry-cancel-$language;press:2;box;press:1" "$(winpath "$work/autoclose-$language.exe")"
  done
  scene "$dpi" "box;shot:box-retry-cancel-long-de;press:2;box;press:1" "$(winpath "$work/autoclose-long-de.exe")"
  kill $editor 2>/dev/null || true
  wait $editor 2>/dev/null || true
  # The uninstaller: confirmation, support offer (answered Uninstall), progress page.
  local name
  for name in uninstall1-en uninstall2-en uninstall3-de; do
    wine "$work/$name.exe" /a >/dev/null 2>&1 || true
    scene "$dpi" "window:ZIR Window Class;box;press:6;box;shot:support-offer-$name;press:1003;page;shot:progress-$name" \
      "C:\\rp-shots\\$name\\Uninstall\\uninstall.exe" "/u:$name"
  done
  # The crash handler's exception dialog (tests/crash/crash_probe_win32.cpp faults on purpose).
  scene "$dpi" "box;shot:crash-dialog-en;press:2701" "$(winpath "$crasher")" write0 "$(winpath "$work")" \
    "http://127.0.0.1:1/" "setup@rp.test"
}

for dpi in 96 144; do
  # 144 DPI is shown on a screen one and a half times as large, as such a display would be.
  screen=$([ "$dpi" = 144 ] && echo 1536x1152 || echo 1024x768)
  # The settings are read when the desktop starts: set them before the session of that DPI. Every
  # scene is a first installation again.
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$screen" /f >/dev/null 2>&1
  for name in "$work"/*.exe; do
    wine reg delete "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\$(basename "$name" .exe)" /f >/dev/null 2>&1 || true
  done
  wineserver -w || true
  rm -rf "$WINEPREFIX/drive_c/rp-shots"
  xvfb-run -a -s "-screen 0 ${screen}x24" bash "$root/tests/wine/session.sh" bash -c "
    $(declare -f winpath scene run_all)
    out='$out' work='$work' driver='$driver' tester='$tester' crasher='$crasher'
    run_all $dpi
  "
done
ls "$out"/*.png
if [ "$docs" = yes ]; then
  mkdir -p "$root/docs/images"
  for kind in background-picture-en progress-style1-en progress-style2-en box-cancel-question-de uninstall-confirm-en \
    box-retry-cancel-de; do
    convert "$out/$kind-96dpi.png" -resize 512x "$root/docs/images/$kind.png"
  done
fi

# The wizard pages: every page in every style, both languages of the walk, 96 and 144 DPI.
if [ "$wizard" = yes ]; then bash "$root/scripts/screenshots_wizard.sh" $([ "$docs" = yes ] && echo --docs) "$out/wizard"; fi
