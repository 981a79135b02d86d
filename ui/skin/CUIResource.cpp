/*
 * Brings up the UI's shared resources in a fixed order and frees them again. Start-up settles the
 * program folder, decodes the text file to UTF-16, parses it into the table, and only then sets
 * the log switch, because the log's name is a table entry. Skin images and the cursor follow, each
 * step ending start-up if it fails. The free functions for texts and logging all work on the one
 * object from UIResource(), so a line logged before the switch is set is dropped.
 */
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/edition/Edition.h"
#include "platform/files/AppFolders.h"
#include "platform/files/FileSystem.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/WideString.h"

namespace {

constexpr uint64_t kMaxResourceFileBytes = 16u << 20;
constexpr size_t kLogLineBytes = 2048;

std::string ExecutableFolder()
{
    // readlink does not terminate the string, so one byte is held back for the zero written at
    // buf[n].
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string dir = fsys::DirectoryOf(buf);
    return dir.empty() ? "." : dir;
}

std::string FindProgramFolder()
{
    // A variable that is set but empty counts as unset. A non-empty value wins without a look for
    // "basic" inside it.
    if (const char* env = std::getenv("BV_PROGRAM_DIR"); env && *env) return env;
    std::string exe = ExecutableFolder();
    if (fsys::IsDirectory(fsys::JoinPath(exe, "basic"))) return exe;
    std::string data = fsys::JoinPath(fsys::DirectoryOf(exe), "app-data");
    if (fsys::IsDirectory(fsys::JoinPath(data, "basic"))) return data;
    return exe;
}

// The log's name must be a plain file name: the log lands in the log folder
// whatever a resource or language file says.
bool IsPlainFileName(std::u16string_view name)
{
    if (name.empty() || name == u"." || name == u"..") return false;
    // The length 3 is given explicitly so that the zero character belongs to the set; without it
    // the view would end before it. A zero inside the name would cut the path short when it is
    // passed on as a C string.
    return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

// The open hand, row by row from row 7: opaque column ranges, then the white
// ones among them; every other opaque pixel is black.
struct CursorRow {
    int row;
    std::initializer_list<std::pair<int, int>> opaque, white;
};
const CursorRow kHandRows[] = {
    {7, {{14, 15}}, {}},
    {8, {{10, 11}, {13, 18}}, {{14, 15}}},
    {9, {{9, 19}}, {{10, 11}, {14, 15}, {17, 18}}},
    {10, {{9, 19}, {21, 21}}, {{10, 11}, {14, 15}, {17, 18}}},
    {11, {{10, 22}}, {{11, 12}, {14, 15}, {17, 18}, {21, 21}}},
    {12, {{10, 22}}, {{11, 12}, {14, 15}, {17, 18}, {20, 21}}},
    {13, {{8, 22}}, {{12, 18}, {20, 21}}},
    {14, {{7, 22}}, {{8, 9}, {12, 21}}},
    {15, {{7, 21}}, {{8, 10}, {12, 20}}},
    {16, {{8, 21}}, {{9, 20}}},
    {17, {{9, 21}}, {{10, 20}}},
    {18, {{9, 20}}, {{10, 19}}},
    {19, {{10, 20}}, {{11, 19}}},
    {20, {{11, 19}}, {{12, 18}}},
    {21, {{12, 19}}, {{13, 18}}},
    {22, {{12, 19}}, {{13, 18}}},
    {23, {{13, 18}}, {}},
};

// Both ends of a range are included. Row 8 with {10, 11} touches byte 8 * 4 + 1 = 33 and sets 0x20
// and 0x10, the third and fourth pixels from the left in that byte.
void SetBits(std::array<uint8_t, 128>& mask, int row, std::initializer_list<std::pair<int, int>> ranges)
{
    for (auto [from, to] : ranges)
        for (int x = from; x <= to; ++x) mask[static_cast<size_t>(row) * 4 + x / 8] |= uint8_t(0x80 >> (x % 8));
}

}  // namespace

CUIResource::CUIResource() = default;

CUIResource::~CUIResource() { Release(); }

CUIResource& UIResource()
{
    static CUIResource resource;
    return resource;
}

std::u16string_view UIText(std::u16string_view key) { return UIResource().Table().Text(key); }

// The fallback serves a missing key and an empty entry alike. The result is a copy of its own.
std::u16string UITextOr(std::u16string_view key, std::u16string_view fallback)
{
    const std::u16string_view text = UIText(key);
    return std::u16string(text.empty() ? fallback : text);
}

const std::u16string& CUIResource::ProgramFolder()
{
    // The search runs only while the folder is empty, so a folder set beforehand is kept.
    if (programFolder_.empty()) SetProgramFolder(FromUtf8(FindProgramFolder()));
    return programFolder_;
}

void CUIResource::SetProgramFolder(std::u16string_view folder)
{
    programFolder_.assign(folder);
    // An empty folder becomes "/", so the member is never empty after this call.
    if (programFolder_.empty() || programFolder_.back() != u'/') programFolder_.push_back(u'/');
}

int CUIResource::LoadResourceFile()
{
    const std::u16string table = painter_.GetBasicPath(FromUtf8(CurrentEdition().TextTableName()));
    auto bytes = fsys::ReadFileBytes(ToUtf8(table), kMaxResourceFileBytes);
    if (!bytes) return 0;
    // Each pair of bytes is one UTF-16 unit, low byte first: 0x41 0x00 gives 'A'. Halving the size
    // drops an odd last byte.
    std::u16string text(bytes->size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
    resourceText_ = std::move(text);
    return 1;
}

int CUIResource::LoadStringTable()
{
    if (!table_.ParseStringTabText(resourceText_)) return 0;
    table_.Add(u"errmem", u"Not enough memory.");
    table_.Add(u"errinit", u"Can not init application.");
    // Sorting comes after the two built-in entries are added, so they are put in order with the
    // parsed ones.
    table_.Sort();
    return 1;
}

void CUIResource::UpdateLogSwitch()
{
    // Off is the starting state and logOn_ is set last, so every early return leaves logging off
    // with an empty path.
    logOn_ = 0;
    logPath_.clear();
    if (!table_.Contains(u"logpath")) return;
    std::u16string_view name = table_.Text(u"logpath");
    if (!IsPlainFileName(name)) return;
    std::string folder = logFolder_.empty() ? appfolders::DataFolder() : logFolder_;
    if (!fsys::IsDirectory(folder) && !fsys::MakeDirectories(folder, 0700)) return;
    logPath_ = fsys::JoinPath(folder, ToUtf8(name));
    fsys::RemoveFile(logPath_);  // every run starts a new log
    logOn_ = 1;
}

int CUIResource::CreateAppCursor()
{
    // Built aside and moved into cursor_ only when complete, so a failure leaves the earlier
    // cursor in place.
    auto cursor = std::make_unique<AppCursor>();
    for (const auto& r : kHandRows) {
        SetBits(cursor->shapeMask, r.row, r.opaque);
        SetBits(cursor->colorMask, r.row, r.white);
    }
    for (size_t i = 0; i < cursor->andMask.size(); ++i) cursor->andMask[i] = uint8_t(~cursor->shapeMask[i]);
    if (!cursor->image.Create(AppCursor::kSize, AppCursor::kSize)) return 0;
    for (int y = 0; y < AppCursor::kSize; ++y) {
        for (int x = 0; x < AppCursor::kSize; ++x) {
            uint8_t* p = cursor->image.At(x, y);
            uint8_t v = cursor->White(x, y) ? 255 : 0;
            p[0] = p[1] = p[2] = v;
            p[3] = cursor->Opaque(x, y) ? 255 : 0;
        }
    }
    cursor_ = std::move(cursor);
    return 1;
}

int CUIResource::SelectSkinSet(double displayScale)
{
    // A scale of exactly 1.5 still takes the normal set.
    int scale = displayScale > 1.5 ? 2 : 1;
    if (scale == 2 && !fsys::IsDirectory(ToUtf8(ProgramFolder()) + "basic/2x")) scale = 1;
    if (scale == painter_.SkinScale()) return scale;
    // When no images are loaded yet, only the scale is recorded, and the later LoadSkinImages() in
    // Initialize() does the loading.
    const bool loaded = painter_.frameImage.HasPixels();
    painter_.SetSkinScale(scale);
    if (loaded && !painter_.LoadSkinImages()) return 0;
    return scale;
}

int CUIResource::Initialize()
{
    ProgramFolder();
    if (!LoadResourceFile()) return 0;
    if (!LoadStringTable()) return 0;
    UpdateLogSwitch();
    if (!painter_.LoadSkinImages()) return 0;
    WriteLog("Image resource loaded.");
    if (!CreateAppCursor()) return 0;
    WriteLog("Resource loaded.");
    return 1;
}

void CUIResource::Release()
{
    resourceText_.clear();
    // clear() alone may keep the buffer; this asks for its memory back.
    resourceText_.shrink_to_fit();
    cursor_.reset();
    painter_.FreeSkinImages();
    ClearTextTable(table_);
    logOn_ = 0;
}

int WriteLog(const char* text)
{
    CUIResource& res = UIResource();
    if (!res.LogOn() || !text) return 0;
    char line[kLogLineBytes];
    int32_t ticks = static_cast<int32_t>(GetTickCountMs());
    int n = std::snprintf(line, sizeof line, "%08d %s\r\n", static_cast<int>(ticks), text);
    if (n < 0) return 0;
    size_t len = static_cast<size_t>(n);
    // snprintf returns the length the whole line needed, not what fitted. With 2048 or more, len
    // becomes 2047, "\r\n" overwrites indexes 2045 and 2046, and the terminating zero at 2047 is
    // not written to the file.
    if (len >= sizeof line) {
        // Cut the text, keeping the line's end.
        len = sizeof line - 1;
        line[len - 2] = '\r';
        line[len - 1] = '\n';
    }
    // O_NOFOLLOW makes the open fail if the log's name is a symbolic link. A newly created file is
    // readable and writable by its owner only.
    int fd = open(res.LogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    bool ok = write(fd, line, len) == static_cast<ssize_t>(len);
    close(fd);
    return ok ? 1 : 0;
}
