#!/usr/bin/env bash
# The example projects, end to end: each one below examples/ is built with the Windows builder,
# installed silently under Wine, checked (files, links, uninstall entry, batch results) and
# uninstalled again, so that no example goes stale. Run by ctest in the Windows tree, inside the
# test session (Xvfb and the persistent wineserver).
#   examples_test.sh <windows build tree> [example...]   (default: every example)
set -euo pipefail
build=$(cd "$1" && pwd)
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/wine/env.sh"
work=$(mktemp -d "$build/examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"  # on Wine's Z: drive, so that absolute Unix paths reach the builder unchanged

failures=0
expect() { # description command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
same() { cmp -s "$1" "$2"; }
exists() { [ -e "$1" ]; }
absent() { [ ! -e "$1" ]; }
contains() { grep -aq -- "$2" "$1" 2>/dev/null; }
not() { ! "$@"; }

drive_c="$WINEPREFIX/drive_c"
programs32="$drive_c/Program Files (x86)"
common_programs="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
common_desktop="$drive_c/users/Public/Desktop"
user_home=$(ls -d "$drive_c"/users/*/ | grep -v '/Public/$' | head -n 1)
user_programs="${user_home}AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
uninstall_root='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# A registry value as text, from the 32-bit view the runtime writes to ("" when missing).
reg_value() { # key value
  wine reg query "$1" /v "$2" /reg:32 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '{ for (i = 1; i <= NF; i++) if ($i ~ /^REG_/) { if ($1 == name) { $1 = ""; for (j = 1; j <= i; j++) $j = ""; sub(/^ +/, ""); print; exit } } }'
}
# The default value of a key, from either view (file types are shared between them on Windows 7).
reg_default() { # key
  local view
  for view in 32 64; do
    wine reg query "$1" /ve /reg:$view 2>/dev/null | tr -d '\r' | awk '/REG_/ { sub(/^.*REG_[A-Z_]+ +/, ""); print; f = 1; exit } END { exit !f }' &&
      return 0
  done
  return 0
}
value_is() { [ "$(reg_value "$1" "$2")" = "$3" ]; }
default_is() { [ "$(reg_default "$1")" = "$2" ]; }
key_exists() { wine reg query "$1" /reg:32 >/dev/null 2>&1 || wine reg query "$1" /reg:64 >/dev/null 2>&1; }
key_absent() { ! key_exists "$1"; }
path_has() { wine reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v Path 2>/dev/null |
               tr -d '\r' | grep -Fqi -- "$1"; }
path_lacks() { ! path_has "$1"; }

build_example() { # project.json installer.exe
  wine "$build/ramparton-build.exe" build "$1" -o "$2" --runtime "$build/ramparton-setup.exe" --quiet
}
# Installs silently (or with the switches given, /a for an automatic run); every installation ends
# with exit code 1.
install() { # installer.exe [switches...]
  local code=0
  if [ $# -eq 1 ]; then set -- "$1" /silent; fi
  wine "$@" || code=$?
  [ $code -eq 1 ] || { echo "FAILED: $1 ended with $code, not 1" >&2; failures=$((failures + 1)); }
}
# Uninstalls through the uninstaller the entry names, and waits for the uninstaller's own removal.
uninstall() { # key
  local folder uninstaller code=0
  folder=$(reg_value "$uninstall_root\\$1" InstallLocation)
  [ -n "$folder" ] || { echo "FAILED: $1 has no InstallLocation" >&2; failures=$((failures + 1)); return; }
  uninstaller=$(find "$(winepath -u "$folder")" -maxdepth 2 -iname uninstall.exe | head -n 1)
  [ -n "$uninstaller" ] || { echo "FAILED: $1 has no uninstaller" >&2; failures=$((failures + 1)); return; }
  wine "$uninstaller" /silent "/u:$1" || code=$?
  [ $code -eq 0 ] || { echo "FAILED: the uninstaller of $1 ended with $code" >&2; failures=$((failures + 1)); }
  for _ in $(seq 1 20); do [ -e "$uninstaller" ] || break; sleep 0.5; done
}
forget() { # key folder... : what an earlier, broken run may have left
  local key=$1; shift
  wine reg delete "$uninstall_root\\$key" /f /reg:32 >/dev/null 2>&1 || true
  rm -rf "$@"
}

# ---- a per-machine application: shortcuts for all users, a file type, PATH, a licence page -----
example_notes() {
  local src="$root/examples/notes" dir="$programs32/Ramparton Notes" key="$uninstall_root\\RampartonNotes"
  local menu="$common_programs/Ramparton Notes"
  forget RampartonNotes "$dir" "$menu" "$common_desktop/Ramparton Notes.lnk"
  build_example "$src/project.json" notes-setup.exe || { echo "FAILED: build notes" >&2; failures=$((failures + 1)); return; }
  install "$work/notes-setup.exe"

  expect "notes: the program is in Program Files" same "$src/files/notes.cmd" "$dir/notes.cmd"
  expect "notes: the tool for the PATH" same "$src/files/bin/rpnotes.cmd" "$dir/bin/rpnotes.cmd"
  expect "notes: the documents" same "$src/files/docs/readme.txt" "$dir/docs/readme.txt"
  expect "notes: the licence of the licence page as eula.txt" same "$src/licence.txt" "$dir/eula.txt"
  expect "notes: Start-menu link for all users" exists "$menu/Ramparton Notes.lnk"
  expect "notes: Start-menu link to the readme" exists "$menu/Read me.lnk"
  expect "notes: uninstaller link" exists "$menu/Uninstall Ramparton Notes.lnk"
  expect "notes: desktop link for all users" exists "$common_desktop/Ramparton Notes.lnk"
  expect "notes: DisplayVersion 2.0" value_is "$key" DisplayVersion 2.0
  expect "notes: Publisher" value_is "$key" Publisher "Ramparton Examples"
  expect "notes: HKLM\\Software\\Ramparton Examples\\Notes Version 2.0" \
    value_is 'HKLM\Software\Ramparton Examples\Notes' Version 2.0
  expect "notes: .rpnote is RampartonNotes.Note" \
    default_is 'HKLM\Software\Classes\.rpnote' RampartonNotes.Note
  expect "notes: the open command runs notes.cmd" \
    default_is 'HKLM\Software\Classes\RampartonNotes.Note\shell\open\command' '"C:\Program Files (x86)\Ramparton Notes\notes.cmd" "%1"'
  expect "notes: bin on the PATH" path_has 'Ramparton Notes\bin'

  uninstall RampartonNotes
  expect "notes: the installation folder is gone" absent "$dir"
  expect "notes: the Start-menu folder is gone" absent "$menu"
  expect "notes: the desktop link is gone" absent "$common_desktop/Ramparton Notes.lnk"
  expect "notes: the uninstall entry is gone" key_absent "$key"
  expect "notes: the file type removed" key_absent 'HKLM\Software\Classes\RampartonNotes.Note'
  expect "notes: .rpnote no longer names it" not default_is 'HKLM\Software\Classes\.rpnote' RampartonNotes.Note
  expect "notes: bin off the PATH" path_lacks 'Ramparton Notes\bin'
  expect "notes: the product key removed" key_absent 'HKLM\Software\Ramparton Examples\Notes'
}

# ---- an upgrade from 1.0 to 1.1 with its batch ------------------------------------------------
example_upgrade() {
  local src="$root/examples/upgrade" dir="$programs32/Ramparton Upgrade" key="$uninstall_root\\RampartonUpgrade"
  forget RampartonUpgrade "$dir" "$user_programs/Ramparton Upgrade"
  build_example "$src/1.0/project.json" upgrade-1.0.exe || { echo "FAILED: build 1.0" >&2; failures=$((failures + 1)); return; }
  build_example "$src/1.1/project.json" upgrade-1.1.exe || { echo "FAILED: build 1.1" >&2; failures=$((failures + 1)); return; }

  install "$work/upgrade-1.0.exe"
  expect "upgrade: 1.0 installed" same "$src/1.0/files/app.cmd" "$dir/app.cmd"
  expect "upgrade: 1.0 has its legacy settings" exists "$dir/legacy-settings.txt"
  expect "upgrade: DisplayVersion 1.0" value_is "$key" DisplayVersion 1.0

  # The upgrade runs automatic (/a): a silent run never compares versions, so it would reinstall
  # without the Upgrade batch; /a asks nothing either, but keeps the comparison.
  install "$work/upgrade-1.1.exe" /a
  expect "upgrade: DisplayVersion 1.1 after the upgrade" value_is "$key" DisplayVersion 1.1
  expect "upgrade: 1.1's program replaced 1.0's" same "$src/1.1/files/app.cmd" "$dir/app.cmd"
  expect "upgrade: 1.1's new file" same "$src/1.1/files/settings.ini" "$dir/settings.ini"
  expect "upgrade: the upgrade batch removed the legacy settings" absent "$dir/legacy-settings.txt"
  expect "upgrade: the batch's output in Install.log" contains "$dir/Uninstall/Install.log" "Upgrading Ramparton Upgrade from 1.0 to 1.1"

  # 1.1 forbids going back below 1.1: installing 1.0 again changes nothing.
  install "$work/upgrade-1.0.exe"
  expect "upgrade: no downgrade below 1.1" value_is "$key" DisplayVersion 1.1
  expect "upgrade: 1.1's program stays" same "$src/1.1/files/app.cmd" "$dir/app.cmd"

  uninstall RampartonUpgrade
  expect "upgrade: the files of both versions are gone" absent "$dir/app.cmd"
  expect "upgrade: settings.ini is gone" absent "$dir/settings.ini"
  expect "upgrade: the uninstall entry is gone" key_absent "$key"
  rm -rf "$dir"  # Install.log stays by design
}

# ---- a two-language wizard ---------------------------------------------------------------------
example_bilingual() {
  local src="$root/examples/bilingual" dir="$programs32/Ramparton Bilingual" key="$uninstall_root\\RampartonBilingual"
  local menu="$user_programs/Ramparton Bilingual"
  forget RampartonBilingual "$dir" "$menu"
  build_example "$src/project.json" bilingual-setup.exe || { echo "FAILED: build bilingual" >&2; failures=$((failures + 1)); return; }
  wine "$build/ramparton-build.exe" inspect bilingual-setup.exe >inspect.txt || true
  expect "bilingual: the installer holds both languages" contains inspect.txt '"Deutsch"'
  expect "bilingual: English is the start language" contains inspect.txt '"English" (start)'

  # A silent installation shows no language page and keeps the start language, English.
  install "$work/bilingual-setup.exe"
  expect "bilingual: files installed" same "$src/files/app.cmd" "$dir/app.cmd"
  expect "bilingual: the uninstaller link is named in English" exists "$menu/Uninstall Ramparton Bilingual.lnk"
  expect "bilingual: the log link is named in English" exists "$menu/Ramparton Bilingual installation log.lnk"
  expect "bilingual: no German link names" absent "$menu/Ramparton Bilingual entfernen.lnk"
  expect "bilingual: the English association is made" \
    key_exists 'HKLM\Software\Classes\.rpbi-en'
  expect "bilingual: the German association is not made" key_absent 'HKLM\Software\Classes\.rpbi-de'

  uninstall RampartonBilingual
  expect "bilingual: the files are gone" absent "$dir/app.cmd"
  expect "bilingual: the Start-menu folder is gone" absent "$menu"
  expect "bilingual: the uninstall entry is gone" key_absent "$key"
  expect "bilingual: the English association removed" \
    key_absent 'HKLM\Software\Classes\RampartonBilingual.English'
  rm -rf "$dir"
}

examples=("$@")
[ ${#examples[@]} -gt 0 ] || examples=(notes upgrade bilingual)
for e in "${examples[@]}"; do
  echo "== $e"
  "example_$e"
done
[ $failures -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all examples built, installed and uninstalled"
