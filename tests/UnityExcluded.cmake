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
  app/AlbumCatalogueEndToEndTest.cpp
  app/BatchPrintEndToEndTest.cpp
  app/BlurDialogsEndToEndTest.cpp
  app/CanvasSizeEndToEndTest.cpp
  app/ContentResizeEndToEndTest.cpp
  app/DenseScreenEndToEndTest.cpp
  app/EnhanceFiltersEndToEndTest.cpp
  app/FreeRotateEndToEndTest.cpp
  app/ImageSizeEndToEndTest.cpp
  app/KeyboardEndToEndTest.cpp
  app/NothingLostEndToEndTest.cpp
  app/PhotoInformationEndToEndTest.cpp
  app/PrintEndToEndTest.cpp
  app/PrinterChooserDefaultEndToEndTest.cpp
  app/ServerEndToEndTest.cpp
  app/SliderFilterEndToEndTest.cpp
  app/SmartEraseAndPluginEndToEndTest.cpp
  app/StartupEndToEndTest.cpp
  app/TessivarDialogsEndToEndTest.cpp
  # Includes ui/window/input/ProgramCursor.h, whose kEyedropperCursor is
  # defined again by dialogs/enhance/SliderFilterTable.h, which other files
  # of its program include.
  dialogs/colour/HSBCurveToolsTest.cpp
  ui/controls/ClipboardPasteX11Test.cpp
  ui/controls/TabFrameTest.cpp
  ui/dialogs/DenseDialogTest.cpp
  ui/dialogs/DialogSpriteTest.cpp
  ui/dialogs/FileDialogTest.cpp
  ui/dialogs/MessageBoxTest.cpp
  ui/skin/DrawPrimitivesTest.cpp
  ui/skin/SkinSetTest.cpp
  ui/sprites/SpriteTest.cpp
  ui/text/DenseTextTest.cpp
  ui/text/PainterTextTest.cpp
  ui/text/StringTableTest.cpp
  ui/text/TextShapingTest.cpp
  ui/views/DenseViewsTest.cpp
  ui/views/ThumbnailLoaderTest.cpp
  ui/views/TreeSpriteTest.cpp
  ui/window/render/DenseComposeTest.cpp
  ui/window/layers/DenseEffectsTest.cpp
  ui/window/layers/DenseWindowLayersTest.cpp
  ui/window/layers/EffectsTest.cpp
  ui/window/input/InputRoutingTest.cpp
  ui/window/render/ModalStillTest.cpp
  ui/window/tips/OverlayTest.cpp
  ui/window/window/RenderWindowTest.cpp
)
