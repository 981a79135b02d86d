#pragma once
// The one UI resource object: the program folder (the folder that holds
// "basic/" and "skin/"), the text table read from "basic/resource.txt", the
// log switch, the shared painter and the application cursor.
//
// The program folder is, in order of preference: $BV_PROGRAM_DIR; the
// executable's own folder when it holds "basic/"; "../app-data/" beside the
// executable (the layout of the build tree).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/pixels/PixelBuffer8.h"
#include "ui/skin/CUIPainter.h"
#include "ui/text/StringTable.h"

// The application's panning cursor: an open hand, 32 x 32, hot spot (15, 15).
// Rows are 4 bytes, top row first, most significant bit = leftmost pixel.
struct AppCursor {
    static constexpr int kSize = 32;
    std::array<uint8_t, 128> shapeMask{};  // 1 = opaque
    std::array<uint8_t, 128> andMask{};    // complement of the shape mask
    std::array<uint8_t, 128> colorMask{};  // 1 = white, 0 = black (inside the shape)
    int hotX = 15;
    int hotY = 15;
    PixelBuffer8 image;  // the same picture as BGRA with straight alpha

    bool Opaque(int x, int y) const { return Bit(shapeMask, x, y); }
    bool White(int x, int y) const { return Bit(colorMask, x, y); }

private:
    static bool Bit(const std::array<uint8_t, 128>& m, int x, int y)
    {
        return (m[static_cast<size_t>(y) * 4 + static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1;
    }
};

class CUIResource {
public:
    CUIResource();
    ~CUIResource();
    CUIResource(const CUIResource&) = delete;
    CUIResource& operator=(const CUIResource&) = delete;

    // Start-up, called once by the render window when its window is created:
    // program folder, "resource.txt", text table (with the built-in "errmem"
    // and "errinit"), the log switch, the painter's skin images, the cursor.
    // 1, or 0 at the first failure (what was done stays).
    int Initialize();

    // Reads "basic/resource.txt" whole into the resource text.  1 or 0.
    int LoadResourceFile();
    // Parses the resource text into the table, adds the built-in entries and
    // sorts.  1 or 0.
    int LoadStringTable();
    // Builds the application cursor.  1 when it exists.
    int CreateAppCursor();

    // The skin set for a display scale: the high-density set ("basic/2x/",
    // "skin/2x/") above 1.5 when it is installed, else the normal one.  The
    // painter's shared images are loaded again when they were loaded from
    // the other set.  Returns the set's scale (1 or 2), 0 when its images
    // could not be loaded.
    int SelectSkinSet(double displayScale);

    // The program folder, always ending in '/'.  Found on first use.
    const std::u16string& ProgramFolder();
    void SetProgramFolder(std::u16string_view folder);  // adds the '/' when missing

    // The log.  Logging is on when the text table holds "logpath" when the
    // table is loaded.  Its value is only a file name: the log is always
    // written into the log folder (a value with a '/' or naming "." or ".."
    // leaves logging off).  The file of the previous run is deleted.
    int LogOn() const { return logOn_; }
    const std::string& LogPath() const { return logPath_; }
    // Folder of the log file: $XDG_DATA_HOME/brisvane unless set.
    void SetLogFolder(std::string folder) { logFolder_ = std::move(folder); }
    // Looks "logpath" up in the table and switches the log on or off.
    void UpdateLogSwitch();

    std::u16string_view ResourceText() const { return resourceText_; }
    size_t ResourceLength() const { return resourceText_.size() * 2; }  // bytes
    // Replaces the resource text (the file's content as read).
    void SetResourceText(std::u16string text) { resourceText_ = std::move(text); }

    StringTable& Table() { return table_; }
    CUIPainter& Painter() { return painter_; }
    const AppCursor* Cursor() const { return cursor_.get(); }

    // Teardown: frees the resource text, the cursor, the painter's images
    // and the text table.  Also run by the destructor.
    void Release();

private:
    int logOn_ = 0;
    std::u16string programFolder_;
    StringTable table_;
    CUIPainter painter_{this};
    std::u16string resourceText_;
    std::unique_ptr<AppCursor> cursor_;
    std::string logFolder_;
    std::string logPath_;
};

// The global UI resource object.
CUIResource& UIResource();

// Shorthand for UIResource().Table().Text(key): "" for a missing key.
std::u16string_view UIText(std::u16string_view key);

// Appends "%08d %s\r\n" (tick count in ms, the text) to the log file when
// logging is on.  The file is opened and closed for every line, so the log is
// complete up to a crash.  A line longer than the line buffer is cut.
// Returns 1 when a line was written, else 0.
int WriteLog(const char* text);
