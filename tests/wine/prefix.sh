#!/usr/bin/env bash
# Makes the Wine prefix in the build tree once. The user folders that wineboot links to the
# Unix home become real folders, so nothing a test writes leaves the prefix.
# Windows open on a Wine virtual desktop: without a window manager under Xvfb, hiding or
# destroying a top-level X window makes Wine wait about 2 s for a state change that never comes
# (every closed message box or dialog paid it); on the virtual desktop that wait does not happen.
set -euo pipefail
source "$(dirname "$0")/env.sh"
if [ ! -f "$WINEPREFIX/.rp-ready" ]; then
  rm -rf "$WINEPREFIX"; mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
  for user_dir in "$WINEPREFIX"/drive_c/users/*/; do
    for d in Desktop Documents Downloads Music Pictures Videos Templates; do
      if [ -L "$user_dir$d" ]; then rm -f "$user_dir$d"; mkdir -p "$user_dir$d"; fi
    done
  done
  touch "$WINEPREFIX/.rp-ready"
fi
if [ ! -f "$WINEPREFIX/.rp-desktop" ]; then
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  wineserver -w || true
  touch "$WINEPREFIX/.rp-desktop"
fi
# Three drives of other types for the install-folder checks: I: a CD-ROM (a read-only volume),
# J: a floppy (removable), K: a network drive, each a folder of the prefix. The 64-bit mount
# manager reads their types from the registry when it starts, so the server is let go after.
if [ ! -f "$WINEPREFIX/.rp-drives" ]; then
  for d in i:cdrom j:floppy k:network; do
    letter=${d%%:*} type=${d#*:}
    mkdir -p "$WINEPREFIX/drives/$type"
    ln -sfn "../drives/$type" "$WINEPREFIX/dosdevices/$letter:"
    wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "$type" /f /reg:64 >/dev/null 2>&1
  done
  wineserver -w || true
  touch "$WINEPREFIX/.rp-drives"
fi
