#!/usr/bin/env bash
# Draws the bitmaps of the installer's windows (our own art) with ImageMagick and writes them as
# 24-bit BMP files beside this script: bitmaps/strip.bmp (picture strip, resource 2),
# bitmaps/band.bmp (header band, resource 3) and the 10 x 10 button pictures forward, cancel,
# browse and retry (resources 4 to 7, drawn larger and scaled down when loaded).
# Run it again after changing a drawing; the BMP files are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")/bitmaps"
out() { local target=$1; shift; convert "$@" -background white -alpha remove -alpha off -type TrueColor "BMP3:$target"; }

# Picture strip: dusk gradient, a rampart with battlements and a gate, a pale moon.
out strip.bmp -size 164x330 gradient:'#1d4f7a-#0c1f33' \
  -fill '#ffffff18' -draw 'polygon 0,40 164,0 164,60 0,120' \
  -fill '#ffffff10' -draw 'polygon 0,150 164,90 164,120 0,190' \
  -fill '#f3ecd2' -draw 'circle 118,62 118,80' \
  -fill '#1d4f7a' -draw 'circle 126,56 126,72' \
  -fill '#e0b050' -draw 'rectangle 0,250 164,330' \
  -fill '#c8953a' -draw 'rectangle 0,236 18,250 rectangle 36,236 54,250 rectangle 72,236 90,250 rectangle 108,236 126,250 rectangle 144,236 162,250' \
  -fill '#e0b050' -draw 'rectangle 0,238 16,252 rectangle 36,238 52,252 rectangle 72,238 88,252 rectangle 108,238 124,252 rectangle 144,238 160,252' \
  -fill '#b07c2c' -draw 'rectangle 0,300 164,303 rectangle 0,270 164,272' \
  -fill '#5a3a1a' -draw 'roundrectangle 66,282 98,330 14,14'

# Header band: light gradient, a small rampart mark on the right.
out band.bmp -size 500x46 gradient:'#ffffff-#ffffff' \
  -size 500x46 xc:none -fill '#dbe8f4' -draw 'polygon 300,0 500,0 500,46 380,46' -composite \
  -fill '#1d4f7a' -draw 'rectangle 448,18 488,38' \
  -fill '#1d4f7a' -draw 'rectangle 448,12 455,18 rectangle 464,12 472,18 rectangle 481,12 488,18' \
  -fill '#e0b050' -draw 'roundrectangle 463,27 473,38 4,4' \
  -fill '#b8c9da' -draw 'rectangle 0,45 500,46'

# Button pictures, drawn at 40 x 40 and shrunk to 20 x 20 with smoothing.
button() { local target=$1; shift; convert -size 40x40 xc:white "$@" -resize 20x20 -alpha off -type TrueColor "BMP3:$target"; }
button forward.bmp -fill '#2e8b3e' -draw 'polygon 10,6 34,20 10,34'
button cancel.bmp -stroke '#c0392b' -strokewidth 7 -draw 'line 9,9 31,31 line 31,9 9,31'
button browse.bmp -fill '#e0a81e' -draw 'polygon 4,10 16,10 19,14 36,14 36,33 4,33' -fill '#f4c94a' -draw 'polygon 4,18 36,18 36,33 4,33'
button retry.bmp -fill none -stroke '#2769b0' -strokewidth 6 -draw 'arc 7,7 33,33 -60,230' \
  -stroke none -fill '#2769b0' -draw 'polygon 22,2 36,11 22,19'
