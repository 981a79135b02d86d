/*
 * Loads a cursor picture and its hot spot from the skin on first request, keeps them by id and
 * scale, and hands them to the window's back end. An unknown id, a failed load or a refused
 * picture ends in the arrow and 0. One mutex covers the cache and the entry in use until the call
 * returns.
 */
#include "ui/window/input/ProgramCursor.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

struct ProgramCursor {
    PixelBuffer8 image;
    int hotX = 0, hotY = 0;
    bool loaded = false;
};

// Reads the hot spot of one id; false when the file has no sound line for it.
bool ReadHotSpot(const std::u16string& path, int id, const PixelBuffer8& image, int* x, int* y)
{
    std::ifstream in(ToUtf8(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int lineId = 0, hx = -1, hy = -1;
        if (!(fields >> lineId >> hx >> hy) || lineId != id) continue;
        // The hot spot must be a pixel of the picture: at width 32, x may be 0 to 31. The first
        // line that parses with this id decides, so a bad one ends the search.
        if (hx < 0 || hy < 0 || hx >= image.width || hy >= image.height) return false;
        *x = hx;
        *y = hy;
        return true;
    }
    return false;
}

}  // namespace

int ShowProgramCursor(CRenderWindow* window, int id)
{
    WindowBackend* backend = window ? window->Backend() : nullptr;
    if (!backend) return 0;
    // The screen's own pixels: on a high-density screen the cursor comes
    // from the 2x set, its hot spot in that set's pixels.
    const int scale = window->Units().Density() > 1 ? 2 : 1;
    static std::mutex cacheLock;
    static std::map<std::pair<int, int>, ProgramCursor> cache;
    std::lock_guard<std::mutex> g(cacheLock);
    const bool known = std::find(std::begin(kProgramCursorIds), std::end(kProgramCursorIds), id) !=
                       std::end(kProgramCursorIds);
    // Ids outside the list share the entry under 0, which is never loaded, so stray ids do not
    // grow the map.
    ProgramCursor& c = cache[{known ? id : 0, scale}];
    if (known && !c.loaded) {
        // Set before the attempt, so that a missing or broken picture is not read from disk again
        // on every call.
        c.loaded = true;
        const CUIPainter& painter = UIResource().Painter();
        const std::u16string name = u"cursor" + FromUtf8(std::to_string(id)) + u".png";
        if (!c.image.LoadFile(painter.GetSkinPath(name, scale)) ||
            !ReadHotSpot(painter.GetSkinPath(u"cursors.txt", scale), id, c.image, &c.hotX, &c.hotY))
            c.image.Free();
    }
    if (known && c.image.pixels &&
        backend->SetImageCursor(c.image.Bytes(), size_t(c.image.width) * 4, c.image.width, c.image.height, c.hotX,
                                c.hotY))
        return 1;
    window->Cursor().Arrow();
    return 0;
}
