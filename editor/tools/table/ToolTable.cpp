// The tool table: one row a tool, in the order the tools are built, created
// and listed.  A new tool is one row here naming its factory.
#include "editor/tools/paint/CCameraTool.h"
#include "editor/tools/selection/CColorRangeTool.h"
#include "editor/tools/transform/CCropTool.h"
#include "editor/tools/transform/CFreeCropTool.h"
#include "editor/tools/paint/CFreePaintTool.h"
#include "editor/tools/transform/CMoveTool.h"
#include "editor/tools/repair/CRedeyeTool.h"
#include "editor/tools/repair/CRepairTool.h"
#include "editor/tools/selection/CSelectTool.h"
#include "editor/tools/paint/CShapeChangeTool.h"
#include "editor/tools/text/CTextTool.h"
#include "editor/tools/base/CTool.h"
#include "editor/tools/transform/CTransTool.h"

// The fifteen rows fill kToolTable by position, so an array index is the row's place here and not
// the row's second value, which runs out of order (0, 3, 12, 13 and so on) with no value used
// twice. The fourth and fifth values work as a pair, 0 to 4 with 0 to 2, and each of the fifteen
// pairs occurs exactly once, so a tool moved to another pair has to swap with its holder. If
// kToolCount exceeded the rows, the language would zero the remaining entries and leave them with
// null factories.
const ToolEntry kToolTable[kToolCount] = {
    {kToolPolygon, 0, u"toolPolygon", 0, 0, "Polygon", &MakeToolOf<CPolygonSelTool>},
    {kToolColorRange, 3, u"toolRange", 4, 0, "ColorRange", &MakeToolOf<CColorRangeTool>},
    {kToolCrop, 12, u"toolCrop", 0, 2, "Crop", &MakeToolOf<CCropTool>},
    {kToolFreeCrop, 13, u"toolFreeCrop", 1, 2, "Free Crop", &MakeToolOf<CFreeCropTool>},
    {kToolShape, 8, u"toolShape", 2, 1, "Shape Change", &MakeToolOf<CShapeChangeTool>},
    {kToolRepair, 9, u"toolRepair", 3, 1, "Repair", &MakeToolOf<CRepairTool>},
    {kToolRedeye, 10, u"toolRedeye", 4, 1, "Redeye", &MakeToolOf<CRedeyeTool>},
    {kToolMove, 14, u"toolMove", 2, 2, "Move", &MakeToolOf<CMoveTool>},
    {kToolTrans, 15, u"toolTrans", 3, 2, "Transform", &MakeToolOf<CTransTool>},
    {kToolText, 16, u"toolText", 4, 2, "Text", &MakeToolOf<CTextTool>},
    {kToolFreeSel, 4, u"toolFreeSel", 1, 0, "Free select", &MakeToolOf<CFreeSelTool>},
    {kToolRectSel, 1, u"toolRectSel", 2, 0, "Rect sel", &MakeToolOf<CRectSelTool>},
    {kToolRoundSel, 2, u"toolRoundSel", 3, 0, "Round", &MakeToolOf<CRoundSelTool>},
    {kToolFreePaint, 7, u"toolFreePaint", 0, 1, "Free Paint", &MakeToolOf<CFreePaintTool>},
    {kToolCamera, 6, u"toolCamera", 1, 1, "Camera", &MakeToolOf<CCameraTool>},
};
