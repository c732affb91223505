#!/bin/sh
# Draws the Brisquel logo (resources/logo.png, 256x256, flat colours) with
# ImageMagick: a rounded navy tile, a white "B" built from plain shapes and an
# amber arrow across its foot for "rename". Run from anywhere; writes next to itself.
set -eu
out="$(dirname "$0")/logo.png"

tile='#27365f'
letter='#ffffff'
arrow='#f2a541'

# Drawn at 256 px, stored at 128 px: the largest size the program shows is
# 80 px, and a smaller file starts the program faster.
convert -size 256x256 xc:none \
  -fill "$tile" -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill "$letter" \
    -draw 'rectangle 60,44 100,204' \
    -draw 'roundrectangle 60,44 164,128 40,40' \
    -draw 'roundrectangle 60,116 180,204 44,44' \
  -fill "$tile" \
    -draw 'roundrectangle 100,72 126,98 12,12' \
    -draw 'roundrectangle 100,144 138,172 14,14' \
    -draw 'roundrectangle 96,184 236,222 16,16' \
  -fill "$arrow" \
    -draw 'roundrectangle 104,192 190,214 10,10' \
    -draw 'polygon 180,176 226,203 180,230' \
  -filter Lanczos -resize 128x128 \
  -strip "PNG32:$out"
