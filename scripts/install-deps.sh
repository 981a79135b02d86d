#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent and quiet when nothing is missing.  "bench" adds the peer
# programs that the benchmarks compare against.
set -euo pipefail

build_pkgs=(
  g++ cmake ninja-build ccache pkg-config make
  libsdl2-dev libx11-dev libxfixes-dev libxext-dev
  libfreetype-dev libfontconfig-dev libharfbuzz-dev libfribidi-dev fonts-dejavu-core fonts-wqy-microhei
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libtiff-dev libgif-dev zlib1g-dev
  libraw-dev libexiv2-dev libwmf-dev
  libcups2-dev libcairo2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  clang libclang-rt-14-dev
)
test_pkgs=(
  imagemagick libimage-exiftool-perl exiv2 pngcheck libtiff-tools jpeginfo
  libjpeg-turbo-progs libraw-bin python3 python3-numpy python3-scipy strace xvfb xdotool x11-utils xclip openbox poppler-utils qpdf cups-daemon
  tesseract-ocr tesseract-ocr-eng
)
bench_pkgs=( libvips-tools libvips-dev libopencv-dev libopencv-contrib-dev python3-skimage gegl libjpeg-turbo-progs imagemagick liblqr-1-0-dev libsqlite3-dev libxext-dev dbus-daemon feh gpicview )

want=("${build_pkgs[@]}" "${test_pkgs[@]}")
[ "${1:-}" = "bench" ] && want+=("${bench_pkgs[@]}")

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
