# Library files (relative to the source root) that compile on their own in
# a unity build of their library (BV_LIB_UNITY_BATCH in cmake/BvLibrary.cmake):
# each defines helpers of the same names as another file of its room,
# brings names in with a using-declaration that another file's helper
# would meet, or (X11Selection.cpp) gives a class a member of a type in an
# unnamed namespace, which the compiler warns of outside the main file.
set(bv_lib_unity_excluded
  algorithms/tone/CurveTable.cpp
  core/codec/JpegTransform.cpp
  dialogs/colour/CExactColourDlg.cpp
  dialogs/colour/ColourWheel.cpp
  dialogs/controls/CRangeSelector.cpp
  dialogs/enhance/CStarlightDlg.cpp
  dialogs/exposure/CThresholdDlg.cpp
  editor/commands/SelectionCommands.cpp
  editor/tools/paint/CShapeChangeTool.cpp
  editor/tools/transform/CFreeCropTool.cpp
  editor/tools/transform/CTransTool.cpp
  output/batch/CMakeBatchDlg.cpp
  output/batch/CRenameDlg.cpp
  output/print/CSPrinterDialog.cpp
  output/print/CSinglePrintDlg.cpp
  platform/clipboard/X11Selection.cpp
  shell/album/CSSearchPage.cpp
  shell/album/CSearchScopeDlg.cpp
  shell/catalog/CPhotoScanThread.cpp
  shell/catalog/SearchCriteria.cpp
  shell/window/CrashStatusFile.cpp
  ui/controls/CSCheckBox.cpp
  ui/controls/CSMenu.cpp
  ui/controls/CSRatioButton.cpp
  ui/dialogs/CDialogSprite.cpp
  ui/views/CSPicView.cpp
  ui/views/CSTree.cpp
  ui/window/window/CRenderWindowInput.cpp
)
