#!/usr/bin/env bash
# A small ext2 image, mounted through a loop device and mapped as a drive of the Wine prefix, for
# the full-disk tests: there Wine fails a write that does not fit with error 112 as Windows does
# (on tmpfs it reports short writes as success). Needs root (mount); without it the drive never
# appears and the test skips. Started from the Windows test program through Wine.
#   small_disk.sh mount NAME SIZE_KIB LETTER   a fresh image as drive LETTER
#   small_disk.sh fill NAME                     takes every free block
#   small_disk.sh unmount NAME LETTER
set -u
action=$1 name=$2
# One image per Wine prefix, so that test runs of two build trees never share a disk.
tag=$(printf '%s' "$WINEPREFIX" | md5sum | cut -c1-8)
image=/tmp/rp-small-disk-$tag-$name.img
mnt=/tmp/rp-small-disk-$tag-$name
drive() { echo "$WINEPREFIX/dosdevices/$(echo "$1" | tr 'A-Z' 'a-z'):"; }
case $action in
  mount)
    size=$3 letter=$4
    rm -f "$(drive "$letter")"
    umount "$mnt" 2>/dev/null
    mkdir -p "$mnt"
    dd if=/dev/zero of="$image" bs=1K count="$size" status=none
    mkfs.ext2 -q -F -m 0 "$image" && mount -o loop "$image" "$mnt" && ln -sfn "$mnt" "$(drive "$letter")"
    ;;
  fill)
    dd if=/dev/zero of="$mnt/filler" bs=1K status=none 2>/dev/null
    sync
    touch "$mnt/.filled"
    ;;
  unmount)
    letter=$3
    rm -f "$(drive "$letter")"
    umount "$mnt" && rm -rf "$mnt" "$image"
    ;;
esac
