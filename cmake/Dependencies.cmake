# Outside libraries, found through pkg-config and exposed as imported targets
# (PkgConfig::NAME).  Only the folders that need one link it.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# The build's scripts run on the system's Python when there is one: a
# version manager's shim in PATH costs a second or more a call, and the
# interpreter search calls it many times at every configure.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

pkg_check_modules(ZLIB      REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(JPEG      REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(PNG       REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(TIFF      REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(RAW       REQUIRED IMPORTED_TARGET libraw_r)
pkg_check_modules(EXIV2     REQUIRED IMPORTED_TARGET exiv2)
pkg_check_modules(WMF       IMPORTED_TARGET libwmf)
pkg_check_modules(SDL2      REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(X11       REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XFIXES    REQUIRED IMPORTED_TARGET xfixes)
pkg_check_modules(XEXT      REQUIRED IMPORTED_TARGET xext)
pkg_check_modules(FREETYPE  REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(HARFBUZZ  REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FRIBIDI   REQUIRED IMPORTED_TARGET fribidi)
pkg_check_modules(CAIRO     REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(CUPS      IMPORTED_TARGET cups)

# giflib ships no pkg-config file on Debian 12.
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
find_library(GIF_LIBRARY gif REQUIRED)
add_library(BvGif INTERFACE)
target_include_directories(BvGif INTERFACE ${GIF_INCLUDE_DIR})
target_link_libraries(BvGif INTERFACE ${GIF_LIBRARY})

# The print service's library is opened when first needed (platform/print/PrintSystem.cpp),
# not linked: only its headers are used at build time.
add_library(BvCups INTERFACE)
if(NOT CUPS_FOUND)
  # libcups2-dev has no .pc file on some releases.
  find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
  target_include_directories(BvCups INTERFACE ${CUPS_INCLUDE_DIR})
else()
  target_include_directories(BvCups INTERFACE ${CUPS_INCLUDE_DIRS})
  target_compile_options(BvCups INTERFACE ${CUPS_CFLAGS_OTHER})
endif()
target_link_libraries(BvCups INTERFACE ${CMAKE_DL_LIBS})
