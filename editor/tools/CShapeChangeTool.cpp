/*
 * Builds ShapeTransformParams with size set to 168 and fields zeroed.
 */
#include "editor/tools/CShapeChangeTool.h"

ShapeTransformParams::ShapeTransformParams() : size(168), fields{} {}
