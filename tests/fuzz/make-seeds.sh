#!/usr/bin/env bash
# Makes the seed corpora under tests/fuzz/corpus: the program's own formats
# by the program's own writers (fuzz_seed_writer of the fuzz build), the
# pictures by ImageMagick and exiv2.  Run from the source folder after
# `make fuzz-build`; the results are committed.
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzz_build="${1:-build-fuzz}"
corpus=tests/fuzz/corpus
regressions=tests/fuzz/regressions
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

put() {  # put TARGET NAME FILE [PREFIX-BYTE]
  mkdir -p "$corpus/$1"
  if [ $# -ge 4 ]; then
    { printf "\\x$(printf %02x "$4")"; cat "$3"; } > "$corpus/$1/$2"
  else
    cp "$3" "$corpus/$1/$2"
  fi
}

# A photo as cameras write it.
convert -size 24x16 gradient:red-blue -quality 85 "$work/camera.jpg"
exiv2 -q -M"set Exif.Image.Make Ascii Testcam" -M"set Exif.Image.Model Ascii TC 100" \
  -M"set Exif.Photo.ExposureTime Rational 1/250" -M"set Exif.Photo.FNumber Rational 56/10" \
  -M"set Exif.Photo.ISOSpeedRatings Short 400" -M"set Exif.Photo.DateTimeOriginal Ascii 2021:06:05 14:03:02" \
  -M"set Exif.GPSInfo.GPSLatitudeRef Ascii N" -M"set Exif.GPSInfo.GPSLatitude Rational 48/1 30/1 0/1" \
  -M"set Exif.Image.Orientation Short 6" "$work/camera.jpg"

"$fuzz_build/tests/fuzz/fuzz_seed_writer" "$corpus" "$work/camera.jpg" "$regressions"
rm -rf "$corpus/.work"

# Each image format, small, in a few of its forms.
magick_seed() {  # magick_seed TARGET NAME OPTIONS...
  local target="$1" name="$2"
  shift 2
  convert -size 13x9 gradient:yellow-navy "$@" "$work/$name"
  put "$target" "$name" "$work/$name"
}
magick_seed codec_jpeg plain.jpg -quality 80
magick_seed codec_jpeg progressive.jpg -interlace JPEG -quality 80
magick_seed codec_jpeg grey.jpg -colorspace Gray
magick_seed codec_jpeg cmyk.jpg -colorspace CMYK
magick_seed codec_png plain.png
magick_seed codec_png palette.png -colors 8 -define png:color-type=3
magick_seed codec_png deep.png -depth 16
magick_seed codec_png interlaced.png -interlace PNG
magick_seed codec_bmp plain.bmp -type TrueColor
magick_seed codec_bmp bmp3.bmp -define bmp:format=bmp3
magick_seed codec_bmp palette.bmp -colors 16 -type Palette
magick_seed codec_bmp rle.bmp -colors 16 -type Palette -compress RLE
magick_seed codec_gif plain.gif
magick_seed codec_gif interlaced.gif -interlace GIF
magick_seed codec_tiff plain.tif -compress LZW
magick_seed codec_tiff deep.tif -depth 16 -compress Zip
magick_seed codec_tiff tiled.tif -define tiff:tile-geometry=16x16
magick_seed codec_tga plain.tga
magick_seed codec_tga rle.tga -compress RLE
magick_seed codec_pcx plain.pcx
magick_seed codec_ico icon.ico
magick_seed codec_wbmp mono.wbmp -monochrome

# Loading by path and thumbnails: the first byte picks the name.
names=(jpg png bmp gif tif tga pcx ico wbmp)
for i in "${!names[@]}"; do
  ext="${names[$i]}"
  src="$(ls "$corpus"/codec_*/*."$ext" 2>/dev/null | head -1)"
  [ -n "$src" ] && put image_file "by-path.$ext" "$src" "$i"
done
put image_file camera.jpg "$work/camera.jpg" 0

# Metadata from files: JPEG, PNG and TIFF with items.
put metadata_file camera.jpg "$work/camera.jpg" 0
for ext in png tif; do
  convert -size 8x8 xc:teal "$work/items.$ext"
  exiv2 -q -M"set Exif.Image.Make Ascii Testcam" -M"set Exif.Photo.ExposureTime Rational 1/60" "$work/items.$ext"
done
put metadata_file items.png "$work/items.png" 1
put metadata_file items.tif "$work/items.tif" 2

# Turns: the first byte picks the turn (6 is a quarter turn clockwise);
# files with an EXIF thumbnail and XMP, of sizes whose grid allows a
# perfect turn and of sizes that must be encoded again.
convert -size 24x16 gradient:orange-teal -sampling-factor 2x2 "$work/thumb.jpg"
for size in 32x16 21x13; do
  convert -size "$size" gradient:red-blue -sampling-factor 2x2 -quality 85 "$work/turn-$size.jpg"
  exiftool -q -q -overwrite_original "-ThumbnailImage<=$work/thumb.jpg" -Orientation#=6 \
    -ExifImageWidth=1 -ExifImageHeight=2 -XMP-tiff:Orientation#=6 "$work/turn-$size.jpg"
  put jpeg_turn "turn-$size.jpg" "$work/turn-$size.jpg" 6
done
put jpeg_turn progressive.jpg "$corpus/codec_jpeg/progressive.jpg" 3
put jpeg_turn cmyk.jpg "$corpus/codec_jpeg/cmyk.jpg" 7

# RAW previews: camera files are TIFF inside.
convert -size 16x12 gradient:white-black -compress None "$work/camera.tif"
put raw_preview tiff-camera "$work/camera.tif"

# The program's own text files.
put dialog_template dialogs.dlg assets/dialogs/dialogs.dlg
python3 - "$corpus" <<'PY'
import os, sys
corpus = sys.argv[1]
def put(target, name, data):
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
    open(os.path.join(corpus, target, name), "wb").write(data)
table = open("assets/text/resource.en.txt", encoding="utf-8").read()
put("text_table", "resource.en", b"\x01" + table.encode("utf-16-le"))
for name in sorted(os.listdir("assets/text/lang"))[:2]:
    put("text_table", "lang-" + name, b"\x00" + open(os.path.join("assets/text/lang", name), "rb").read())
for i, fmt in enumerate(["%d items of %s", "%s: %d%% done", "%.2f MB", "%I64u bytes", "%5d|%-4s|%%", "%1$s %2$d"]):
    put("formatter", "format-%d" % i, fmt.encode("utf-16-le"))
PY
echo "seeds in $corpus: $(find "$corpus" -type f | wc -l) files"
