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
  dialogs/colour/ColorEnhanceTest.cpp
  dialogs/colour/ColourDialogTest.cpp
  dialogs/colour/HSBCurveToolsTest.cpp
  dialogs/colour/ToneMakerDialogTest.cpp
  dialogs/controls/CurvePressDragTest.cpp
  dialogs/enhance/DeblurDialogTest.cpp
  dialogs/enhance/GradientDialogTest.cpp
  dialogs/enhance/InstantFilterDialogTest.cpp
  dialogs/enhance/LensBlurDialogTest.cpp
  dialogs/enhance/PickButtonIconTest.cpp
  dialogs/enhance/SharpenDialogTest.cpp
  dialogs/enhance/SliderFilterDialogTest.cpp
  dialogs/enhance/StarlightDialogTest.cpp
  dialogs/exposure/CurveDialogTest.cpp
  dialogs/exposure/ToneDialogTest.cpp
  dialogs/merge/HDRDialogTest.cpp
  dialogs/merge/StereoMergeDialogTest.cpp
  dialogs/transform/CanvasSizeDialogTest.cpp
  dialogs/transform/ContentResizeDialogTest.cpp
  dialogs/transform/ImageSizeDialogTest.cpp
  editor/page/EditorCommandsTest.cpp
  editor/page/EditorMenusTest.cpp
  editor/panels/CSLayerPageTest.cpp
  editor/tools/paint/AreaBrushToolsTest.cpp
  editor/tools/paint/BrushToolsTest.cpp
  editor/tools/paint/DenseBrushDialogTest.cpp
  editor/tools/selection/SelectToolTest.cpp
  editor/tools/paint/ShapeChangeToolTest.cpp
  editor/tools/text/TextToolTest.cpp
  editor/tools/base/ToolFrameworkTest.cpp
)
