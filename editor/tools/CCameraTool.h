#pragma once
// The clone stamp: copies one place of the picture onto another.
#include "editor/tools/CPaintTool.h"

class CCameraTool : public CPaintTool {};
