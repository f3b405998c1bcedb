#!/usr/bin/env bash
# Builds the example installer from examples/hello with ramparton-build, installs it silently
# under Wine into a folder of the prefix, shows what was installed, and uninstalls it again when
# the installation left an uninstaller.
# Expects the Windows build (scripts/build.sh windows) and the Wine prefix (tests/wine/prefix.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/wine/env.sh"
out="$root/build/example"
mkdir -p "$out"
installer="$out/ramparton-hello-setup.exe"
runtime="$root/build/windows/ramparton-setup.exe"

echo "== building $installer"
# The host builder when it is built, else the Windows builder under Wine (RP_EXAMPLE_BUILDER=windows
# forces the latter).
host_builder="$root/build/host/ramparton-build"
[ "${RP_EXAMPLE_BUILDER:-}" = windows ] && host_builder=/nonexistent
if [ -x "$host_builder" ]; then
  "$host_builder" build "$root/examples/hello/project.json" -o "$installer" --runtime "$runtime"
else
  wine "$root/build/windows/ramparton-build.exe" build "$root/examples/hello/project.json" -o "$installer" \
    --runtime "$runtime"
fi
if [ -x "$host_builder" ]; then
  "$host_builder" inspect "$installer" | sed -n '1,12p;/^\[files\]/,$p'
else
  wine "$root/build/windows/ramparton-build.exe" inspect "$installer" | sed -n '1,12p;/^\[files\]/,$p'
fi

# Inside the prefix: C:\rp-example\Ramparton Hello (no quotes needed on the command line below).
target_win='C:\rp-example\RampartonHello'
target_unix="$WINEPREFIX/drive_c/rp-example/RampartonHello"
rm -rf "$WINEPREFIX/drive_c/rp-example"

# Each Wine run gets at most five minutes, so that a question box left open cannot block the demo.
run() { timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/tests/wine/session.sh" "$@"; }

# A registration left by an earlier run would make the installer reuse that run's folder.
run bash -c 'wine reg delete "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\RampartonHello" /f \
               /reg:32 >/dev/null 2>&1' || true

echo "== installing silently into $target_win"
set +e
run wine "$installer" /silent "/d:$target_win"
code=$?
set -e
echo "installer exit code: $code"

echo "== installed files"
if [ -d "$target_unix" ]; then
  (cd "$target_unix" && find . -type f | sort | while read -r f; do printf '%8d  %s\n' "$(stat -c %s "$f")" "$f"; done)
else
  echo "(nothing was installed)"
fi

uninstaller=$(find "$target_unix" -maxdepth 2 -iname 'uninstall.exe' 2>/dev/null | head -1 || true)
if [ -n "$uninstaller" ]; then
  echo "== uninstalling with $uninstaller"
  set +e
  # The uninstaller removes itself through a batch file after it has ended: keep the Wine session
  # open a little longer so that the batch can finish.
  run bash -c 'wine "$1" /silent /u:RampartonHello; code=$?; for i in 1 2 3 4 5 6 7 8 9 10; do
                 [ -e "$1" ] || break; sleep 1; done; exit $code' _ "$uninstaller"
  echo "uninstaller exit code: $?"
  set -e
  if [ -d "$target_unix" ]; then
    echo "left behind:"; (cd "$target_unix" && find . | sort)
  else
    echo "the installation folder is gone"
  fi
else
  echo "== no uninstaller was installed; nothing to uninstall"
fi
# The installer ends with its install run's exit code (1 is its normal end); the demo itself succeeded.
exit 0
