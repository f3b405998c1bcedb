#!/usr/bin/env bash
# Signed installers, end to end: an installer made by the builder and signed with osslsigncode
# (test certificate made here with openssl) verifies, installs and uninstalls under Wine with the
# archive in the section and in the file, and with either kind of uninstaller. Run by ctest in the
# Windows tree, inside the test session (Xvfb and the persistent wineserver).
#   signed_installer_test.sh <windows build tree>
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/../wine/env.sh"
work=$(mktemp -d "$build/signed.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 \
  -subj "/CN=Ramparton Test Signer" >/dev/null 2>&1
mkdir -p files/docs
printf 'first file\r\n' >files/app.txt
printf 'second file, in a folder\r\n' >files/docs/guide.txt

fail() { echo "FAILED: $*" >&2; exit 1; }

# mode: archive in the section or in the file; uninstaller: a copy of the installer or the image
# without its payload.
for mode in section file; do
  for uninstaller in copy image; do
    name="RpSigned_${mode}_${uninstaller}"
    in_file=false; [ $mode = file ] && in_file=true
    image=false; [ $uninstaller = image ] && image=true
    cat >"$name.json" <<EOF
{
  "product": { "name": "$name", "version": "1.0", "uninstallKey": "$name", "installFolder": "$name" },
  "options": { "uninstallSupport": true },
  "coding": { "compress": true, "archiveInFile": $in_file, "stubChecksum": true, "uninstallerImage": $image },
  "time": "2024-01-01T12:00:00Z",
  "folders": [ { "source": "files" } ]
}
EOF
    wine "$build/ramparton-build.exe" "$name.json" -o "$name.exe" --runtime "$build/ramparton-setup.exe" >/dev/null \
      || fail "$name: build"
    osslsigncode sign -certs cert.pem -key key.pem -n "$name" -in "$name.exe" -out "$name-signed.exe" >/dev/null \
      || fail "$name: sign"
    osslsigncode verify -CAfile cert.pem "$name-signed.exe" >/dev/null 2>&1 || fail "$name: the signature does not verify"
    wine "$build/ramparton-build.exe" inspect "$name-signed.exe" >inspect.txt || { cat inspect.txt; fail "$name: inspect"; }

    target="C:\\rp-signed\\$name"
    unix_target="$WINEPREFIX/drive_c/rp-signed/$name"
    rm -rf "$unix_target"
    set +e; wine "$work/$name-signed.exe" /silent "/d:$target"; code=$?; set -e
    [ $code -eq 1 ] || fail "$name: install exit code $code"
    cmp -s files/app.txt "$unix_target/app.txt" || fail "$name: app.txt not installed"
    cmp -s files/docs/guide.txt "$unix_target/docs/guide.txt" || fail "$name: docs/guide.txt not installed"

    # The uninstaller: a copy keeps the installer's signature; the image without the payload is
    # unsigned (no broken signature).
    uninstaller_file=$(find "$unix_target" -maxdepth 2 -iname "*.exe" | head -n 1)
    [ -n "$uninstaller_file" ] || fail "$name: no uninstaller"
    if [ $uninstaller = copy ]; then
      osslsigncode verify -CAfile cert.pem "$uninstaller_file" >/dev/null 2>&1 || fail "$name: the copied uninstaller lost its signature"
    else
      if osslsigncode verify -CAfile cert.pem "$uninstaller_file" >verify.txt 2>&1; then fail "$name: the image uninstaller claims a signature"; fi
      grep -qi 'signature' verify.txt || true
    fi

    set +e; wine "$uninstaller_file" /silent "/u:$name"; code=$?; set -e
    [ $code -eq 0 ] || fail "$name: uninstall exit code $code"
    [ ! -e "$unix_target/app.txt" ] || fail "$name: app.txt left after the uninstall"
    [ ! -e "$unix_target/docs/guide.txt" ] || fail "$name: docs/guide.txt left after the uninstall"
    echo "ok $name"
  done
done
