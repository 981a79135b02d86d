#pragma once
// The free crop tool: four corners placed freely, the quadrilateral cut out
// and straightened.
#include "editor/tools/CTool.h"

class CFreeCropTool : public CTool {};
