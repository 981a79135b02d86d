/*
 * Tells whether the dragged corners have left the start rectangle, comparing them exactly and in
 * the order corners keeps: clockwise on screen from the top-left.
 */
#include "editor/tools/CTransTool.h"

int CTransTool::IsTransformPending() const
{
    if (startRect.left == startRect.right) return 0;
    const SPoint places[4] = {{startRect.left, startRect.top},
                              {startRect.right, startRect.top},
                              {startRect.right, startRect.bottom},
                              {startRect.left, startRect.bottom}};
    for (int i = 0; i < 4; ++i)
        if (corners[i].x != places[i].x || corners[i].y != places[i].y) return 1;
    return 0;
}
