#!/usr/bin/env bash
# Draws the wizard's own pictures with ImageMagick: the picture strip (bitmap 2) of the pages with
# a strip on the left, the header band (bitmap 3) and the small button pictures (bitmaps 4 to 7:
# forward, cancel, browse, retry). The pictures are committed; run this again after changing them.
# The strip and band are drawn larger than their 96 DPI size, so they stay sharp when the pages
# stretch them at 144 DPI.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/wizard
mkdir -p "$out"
bmp() { convert "$1" -alpha off -type TrueColor "BMP3:$2"; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# Picture strip: a dusk sky over a crenellated wall with a gate, the product's wall mark.
convert -size 150x300 gradient:'#0b2a5c'-'#2e86b8' "$tmp/sky.png"
convert "$tmp/sky.png" \
  -fill '#ffffff30' -draw 'circle 110,60 110,78' \
  -fill '#ffffff18' -draw 'circle 110,60 110,92' \
  -fill '#f4f1e0' -draw 'circle 40,40 40,41' -draw 'circle 70,22 70,23' -draw 'circle 20,95 20,96' \
  -draw 'circle 128,130 128,131' -draw 'circle 90,110 90,111' \
  -fill '#1d3550' -draw 'polygon 0,230 30,205 65,222 100,196 150,220 150,300 0,300' \
  -fill '#5a6f86' -draw 'rectangle 10,200 140,300' \
  -fill '#5a6f86' -draw 'rectangle 10,186 26,200 rectangle 42,186 58,200 rectangle 74,186 90,200 rectangle 106,186 122,200 rectangle 124,186 140,200' \
  -fill '#43566b' -draw 'rectangle 10,226 140,228 rectangle 10,252 140,254 rectangle 10,278 140,280' \
  -fill '#43566b' -draw 'rectangle 40,200 42,226 rectangle 100,200 102,226 rectangle 70,228 72,252 rectangle 30,254 32,278 rectangle 115,254 117,278' \
  -fill '#20303f' -draw 'roundrectangle 58,240 92,300 16,16' \
  -fill '#3fae5a' -draw 'polygon 75,182 90,166 81,166 81,150 69,150 69,166 60,166' \
  "$tmp/strip.png"
bmp "$tmp/strip.png" "$out/strip.bmp"

# Header band: white fading into pale blue, a thin accent line and the wall mark on the right.
convert -size 600x56 gradient:'#ffffff'-'#ffffff' \
  \( -size 600x56 gradient:'#ffffff'-'#dbe8f5' -rotate 90 -resize 600x56\! \) -compose multiply -composite \
  -fill '#2e86b8' -draw 'rectangle 0,54 600,56' \
  -fill '#5a6f86' -draw 'rectangle 540,22 588,48' \
  -draw 'rectangle 540,14 548,22 rectangle 560,14 568,22 rectangle 580,14 588,22' \
  -fill '#20303f' -draw 'roundrectangle 558,34 570,48 5,5' \
  "$tmp/band.png"
bmp "$tmp/band.png" "$out/band.bmp"

# Button pictures on the button face colour, 20 x 20 (drawn at 10 x 10 at 96 DPI).
face='#f0f0f0'
convert -size 20x20 xc:"$face" -fill '#2f9e44' -draw 'polygon 4,3 16,10 4,17' "$tmp/forward.png"
convert -size 20x20 xc:"$face" -stroke '#c92a2a' -strokewidth 3 -draw 'line 4,4 16,16 line 16,4 4,16' "$tmp/cancel.png"
convert -size 20x20 xc:"$face" -fill '#e8b30e' -stroke '#9c7409' -strokewidth 1 \
  -draw 'polygon 2,6 8,6 10,8 18,8 18,17 2,17' "$tmp/browse.png"
convert -size 20x20 xc:"$face" -fill none -stroke '#1c7ed6' -strokewidth 3 -draw 'arc 3,3 17,17 40,320' \
  -stroke none -fill '#1c7ed6' -draw 'polygon 13,1 19,7 12,9' "$tmp/retry.png"
for n in forward cancel browse retry; do bmp "$tmp/$n.png" "$out/$n.bmp"; done
