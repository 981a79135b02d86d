#!/bin/sh
# Makes the small palette and bilevel fixtures of the codec tests and, beside
# each, ImageMagick's own reading of it as a PAM file (the reference the
# tests compare with).  Committed because making palettes is slow; run again
# only to change them.
set -e
cd "$(dirname "$0")"
src=$(mktemp --suffix=.png)
srca=$(mktemp --suffix=.png)
convert -size 19x13 gradient:'#ff2000-#0040ff' -fill '#20c020' -draw 'rectangle 4,3 10,8' \
        -fill white -draw 'point 0,0' "$src"
convert "$src" \( -size 19x13 gradient:white-black \) -alpha off -compose CopyOpacity -composite "$srca"
make() { # name, source, options...
  name=$1; source=$2; shift 2
  convert "$source" "$@" "$name"
  convert "$name[0]" -auto-orient -colorspace sRGB -depth 8 "pam:$name.pam"
}
make palette.png "$src" -colors 16 -type Palette -define png:format=png8
make palette8.bmp "$src" -colors 20 -type Palette -define bmp:format=bmp3
make palette4.bmp "$src" -colors 9 -type Palette -depth 4 -define bmp:format=bmp3
make mono.bmp "$src" -monochrome -define bmp:format=bmp3
make rle8.bmp "$src" -colors 20 -type Palette -compress RLE -define bmp:format=bmp3
make palette.tga "$src" -colors 12 -type Palette
make palette.pcx "$src" -colors 30 -type Palette
make mono.pcx "$src" -monochrome
make icon8.ico "$src" -colors 16 -type Palette
make mono.wbmp "$src" -monochrome
make plain.gif "$src" -colors 40
make clear.gif "$srca" -channel A -threshold 50% +channel
make interlaced.gif "$src" -colors 40 -interlace GIF
make palette.tif "$src" -colors 16 -type Palette
rm -f "$src" "$srca"
