# Test files (relative to tests/) that compile on their own in a unity build
# of their program (BV_TEST_UNITY_BATCH in tests/CMakeLists.txt).  A file
# whose helpers share a name with another file's keeps what follows its
# includes in a namespace named after the file (as
# tests/core/codec/JpegRotateTest.cpp does) and compiles in any batch; each
# file below still defines such a helper at file level, or includes X11.
set(bv_unity_excluded
  # Includes <X11/Xlib.h>, whose macros (Status, None, Bool, Success...)
  # break the headers and tests compiled after it in a batch.
  platform/X11SelectionHostileTest.cpp
)
