/*
 * Implements one clipboard interface twice: in memory, holding a single kind of content at a time,
 * and on the system, where text goes through SDL and pictures and file lists through an X11
 * selection. Clipboard() hands out the system one unless a test has set another. Pictures travel
 * as shared pixel buffers that may be made only on first use, so OfferImage copies no pixels and a
 * paste within the program needs no PNG. System reads depend on who owns the selection at that
 * moment.
 */
#include "platform/clipboard/Clipboard.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "platform/clipboard/ClipboardCodecs.h"
#include "platform/clipboard/DibImage.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/system/WideString.h"
#include "platform/clipboard/X11Selection.h"

bool ClipboardImage::Valid() const
{
    if (width == 0 || height == 0) return false;
    const uint64_t pixels = uint64_t(width) * height;
    // Dividing the limit instead of multiplying the count keeps pixels * 4 below from wrapping,
    // also where size_t has 32 bits.
    if (pixels > SIZE_MAX / 4) return false;
    return bgra.size() == pixels * 4;
}

// A picture still to be made counts as valid, so Pixels() can return null even after this said
// true; users of the rows have to test them.
bool SharedClipboardImage::Valid() const
{
    return width != 0 && height != 0 && (bgra || (later && later->make)) && keep &&
           uint64_t(width) * height <= SIZE_MAX / 4;
}

const uint8_t* SharedClipboardImage::Pixels() const
{
    if (bgra || !later) return bgra;
    Later& l = *later;
    // The UI thread and the selection's thread may ask for the same picture. The first caller
    // makes it while others wait, and a make that returned nothing is not tried again.
    std::call_once(l.once, [&l] {
        if (!l.make) return;
        auto [rows, held] = l.make();
        // Rows that come without an owner are treated as not made, since nothing would keep them
        // alive.
        l.made = held ? rows : nullptr;
        l.madeKeep = std::move(held);
    });
    return l.made;
}

SharedClipboardImage SharedClipboardImage::MadeLater(
    uint32_t width, uint32_t height, std::shared_ptr<const void> keep,
    std::function<std::pair<const uint8_t*, std::shared_ptr<const void>>()> make)
{
    SharedClipboardImage shared;
    shared.width = width;
    shared.height = height;
    // Valid() requires a keeper, so passing a null one gives a picture that is refused everywhere.
    shared.keep = std::move(keep);
    // Copies of the picture share this record, so the pixels are made once for all of them.
    shared.later = std::make_shared<Later>();
    shared.later->make = std::move(make);
    return shared;
}

SharedClipboardImage SharedClipboardImage::Of(ClipboardImage image)
{
    SharedClipboardImage shared;
    if (!image.Valid()) return shared;
    auto held = std::make_shared<const std::vector<uint8_t>>(std::move(image.bgra));
    shared.width = image.width;
    shared.height = image.height;
    // The pointer has to be taken before held is moved into keep, which leaves held null.
    shared.bgra = held->data();
    shared.keep = std::move(held);
    return shared;
}

namespace {

// The shared picture as a picture of its own (a copy of the pixels).
bool CopyOf(const SharedClipboardImage& shared, ClipboardImage& out)
{
    out = ClipboardImage{};
    if (!shared.Valid()) return false;
    out.width = shared.width;
    out.height = shared.height;
    const uint8_t* rows = shared.Pixels();
    if (!rows) return false;
    // The source rows are taken as packed, width * 4 bytes each with no padding.
    out.bgra.assign(rows, rows + size_t(shared.width) * shared.height * 4);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// MemoryClipboard

bool MemoryClipboard::SetText(const std::u16string& text)
{
    std::lock_guard<std::mutex> g(lock_);
    // kind_ alone decides what the clipboard holds. Content of an earlier kind stays stored but
    // unread until it is replaced or cleared.
    kind_ = Kind::Text;
    text_ = text;
    return true;
}

bool MemoryClipboard::GetText(std::u16string& out)
{
    std::lock_guard<std::mutex> g(lock_);
    out.clear();
    if (kind_ != Kind::Text) return false;
    out = text_;
    return true;
}

bool MemoryClipboard::HasText()
{
    std::lock_guard<std::mutex> g(lock_);
    return kind_ == Kind::Text;
}

bool MemoryClipboard::SetImage(const ClipboardImage& image)
{
    if (!image.Valid()) return false;
    // Of takes its picture by value, so the pixels are copied here and the caller keeps its own.
    return OfferImage(SharedClipboardImage::Of(image));
}

bool MemoryClipboard::OfferImage(SharedClipboardImage image)
{
    if (!image.Valid()) return false;
    std::lock_guard<std::mutex> g(lock_);
    kind_ = Kind::Image;
    image_ = std::move(image);
    return true;
}

SharedClipboardImage MemoryClipboard::OwnImage()
{
    std::lock_guard<std::mutex> g(lock_);
    return kind_ == Kind::Image ? image_ : SharedClipboardImage{};
}

bool MemoryClipboard::GetImage(ClipboardImage& out)
{
    std::lock_guard<std::mutex> g(lock_);
    out = ClipboardImage{};
    // The file is kept as bytes and decoded at each read, so a bad one is accepted by
    // SetForeignBmp and fails only here.
    if (kind_ == Kind::ForeignBmp) return ImageFromForeignBmp(bmp_, out);
    if (kind_ != Kind::Image) return false;
    return CopyOf(image_, out);
}

bool MemoryClipboard::HasImage()
{
    std::lock_guard<std::mutex> g(lock_);
    return kind_ == Kind::Image || kind_ == Kind::ForeignBmp;
}

bool MemoryClipboard::SetForeignBmp(std::vector<uint8_t> file)
{
    if (file.empty()) return false;
    std::lock_guard<std::mutex> g(lock_);
    kind_ = Kind::ForeignBmp;
    bmp_ = std::move(file);
    return true;
}

bool ImageFromForeignBmp(const std::vector<uint8_t>& file, ClipboardImage& out)
{
    bool unread = false;
    if (DecodeBmp(file, out, uint64_t(1) << 28, &unread)) return true;
    out = ClipboardImage{};
    // Set after the reset, which would otherwise wipe it.
    out.unreadKind = unread;
    return false;
}

bool MemoryClipboard::SetFiles(const std::vector<std::string>& paths, bool cut)
{
    if (paths.empty()) return false;
    std::lock_guard<std::mutex> g(lock_);
    kind_ = Kind::Files;
    files_ = paths;
    cut_ = cut;
    return true;
}

bool MemoryClipboard::GetFiles(std::vector<std::string>& paths, bool& cut)
{
    std::lock_guard<std::mutex> g(lock_);
    paths.clear();
    cut = false;
    if (kind_ != Kind::Files) return false;
    paths = files_;
    cut = cut_;
    return true;
}

bool MemoryClipboard::HasFiles()
{
    std::lock_guard<std::mutex> g(lock_);
    return kind_ == Kind::Files;
}

bool MemoryClipboard::Clear()
{
    std::lock_guard<std::mutex> g(lock_);
    kind_ = Kind::None;
    text_.clear();
    image_ = SharedClipboardImage{};
    bmp_.clear();
    files_.clear();
    cut_ = false;
    return true;
}

// ---------------------------------------------------------------------------
// The system clipboard.  Text goes through SDL (UTF8_STRING); SDL answers
// other programs' requests while the UI thread pumps its events.  Pictures
// and file lists go through our own selection window (X11Selection), which
// answers from its own thread.

namespace {

// The most that is fetched from another program: 256 << 20 is 268,435,456 bytes for a picture, and
// 16 << 20 is 16,777,216 for a list.
constexpr size_t kMaxImageBytes = size_t(256) << 20;
constexpr size_t kMaxListBytes = size_t(16) << 20;

const char* const kPng = "image/png";
// Programs name the same format differently; the names are tried in this order.
const char* const kBmpTypes[] = {"image/bmp", "image/x-bmp", "image/x-MS-bmp"};
const char* const kUriList = "text/uri-list";
const char* const kCopiedFiles = "x-special/gnome-copied-files";
const char* const kKdeCut = "application/x-kde-cutselection";

bool Has(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The view borrows the vector's bytes, so the vector must outlive it.
std::string_view Chars(const std::vector<uint8_t>& b)
{
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// Joins two owners of the one system clipboard, SDL's window and x11_. lock_ guards sdlOwner_ and
// offered_, which record what this program last put there; whether it is still there is asked of
// x11_ at each read.
class SystemClipboard : public ClipboardBackend {
public:
    bool SetText(const std::u16string& text) override
    {
        if (!VideoReady() || SDL_SetClipboardText(ToUtf8(text).c_str()) != 0) return false;
        // SDL's own window holds it now: remember which, so that asking it
        // for other types (it answers only from the event loop) is skipped.
        // Pumping sends SDL's request to the server first.
        SDL_PumpEvents();
        std::lock_guard<std::mutex> g(lock_);
        sdlOwner_ = x11_.Owner();
        // Text has replaced the picture, so this reference to its pixels is let go.
        offered_ = SharedClipboardImage{};
        return true;
    }

    bool GetText(std::u16string& out) override
    {
        out.clear();
        // The selection window offers pictures and files but no text, so while it owns the
        // clipboard there is none to read.
        if (x11_.OwnsClipboard() || !VideoReady() || !SDL_HasClipboardText()) return false;
        char* utf8 = SDL_GetClipboardText();
        if (!utf8) return false;
        out = FromUtf8(utf8);
        SDL_free(utf8);
        return !out.empty();
    }

    bool HasText() override { return !x11_.OwnsClipboard() && VideoReady() && SDL_HasClipboardText(); }

    bool SetImage(const ClipboardImage& image) override
    {
        if (!image.Valid()) return false;
        return OfferImage(SharedClipboardImage::Of(image));
    }

    // Nothing is encoded here: TARGETS is answered at once, and the PNG is
    // made from the shared picture on the selection's own thread when the
    // first program asks for it (every later request gets the same bytes).
    bool OfferImage(SharedClipboardImage image) override
    {
        if (!image.Valid() || image.width > INT32_MAX / 4) return false;
        std::vector<X11Selection::MadeOffer> made;
        // The lambda holds its own copy of the shared picture, which keeps the pixels alive for as
        // long as the offer exists, even after offered_ is reset. An empty result stands for a
        // failed encoding.
        made.push_back({kPng, [image] {
                            std::vector<uint8_t> png;
                            const uint8_t* rows = image.Pixels();
                            if (!rows || !EncodePng(image.width, image.height, rows, png)) png.clear();
                            trace::Write(traceline::ClipboardMade(kPng, png.size()));
                            return png;
                        }});
        std::lock_guard<std::mutex> g(lock_);
        // Cleared first and set only after Own succeeds, so a failed offer leaves no old picture
        // for OwnImage to find. Holding the lock across Own keeps other threads from pairing the
        // new ownership with the old picture.
        offered_ = SharedClipboardImage{};
        if (!x11_.Own({}, std::move(made))) return false;
        offered_ = std::move(image);
        return true;
    }

    SharedClipboardImage OwnImage() override
    {
        SharedClipboardImage image;
        {
            std::lock_guard<std::mutex> g(lock_);
            image = offered_;
        }
        // offered_ outlives our ownership when another program takes the clipboard, so the picture
        // counts only while x11_ still owns it.
        return image && x11_.OwnsClipboard() ? image : SharedClipboardImage{};
    }

    bool GetImage(ClipboardImage& out) override
    {
        out = ClipboardImage{};
        // Our own picture comes as it is, without a PNG between.
        if (const SharedClipboardImage own = OwnImage()) return CopyOf(own, out);
        const std::vector<std::string> targets = ForeignTargets();
        if (Has(targets, kPng)) {
            const auto data = x11_.Fetch(kPng, kMaxImageBytes);
            // A PNG that cannot be fetched or decoded is no failure yet; the BMP types are still
            // tried.
            if (data && DecodePng(*data, out)) return true;
        }
        bool unread = false;
        for (const char* bmp : kBmpTypes) {
            if (!Has(targets, bmp)) continue;
            const auto data = x11_.Fetch(bmp, kMaxImageBytes);
            if (data && ImageFromForeignBmp(*data, out)) return true;
            // Gathered over the types because each decode resets out; the flag is put back after
            // the final reset below.
            unread |= out.unreadKind;
        }
        out = ClipboardImage{};
        out.unreadKind = unread;
        return false;
    }

    bool HasImage() override
    {
        // Only the type names are looked at, so true does not promise that GetImage can decode the
        // data.
        const std::vector<std::string> targets = ForeignTargets();
        if (Has(targets, kPng)) return true;
        for (const char* bmp : kBmpTypes)
            if (Has(targets, bmp)) return true;
        return false;
    }

    bool SetFiles(const std::vector<std::string>& paths, bool cut) override
    {
        if (paths.empty()) return false;
        // A relative path would mean nothing to another program. One bad path refuses the whole
        // list, before the present offer is touched.
        for (const std::string& p : paths)
            if (p.empty() || p[0] != '/') return false;
        std::vector<X11Selection::Offer> offers;
        // The same list in the forms different desktops read. This one carries copy or cut in its
        // first line; the plain URI list cannot, so the separate mark goes with it.
        offers.emplace_back(kCopiedFiles, Bytes(EncodeCopiedFiles(paths, cut)));
        offers.emplace_back(kUriList, Bytes(EncodeUriList(paths)));
        offers.emplace_back(kKdeCut, Bytes(cut ? "1" : "0"));
        std::lock_guard<std::mutex> g(lock_);
        offered_ = SharedClipboardImage{};
        return x11_.Own(std::move(offers));
    }

    bool GetFiles(std::vector<std::string>& paths, bool& cut) override
    {
        paths.clear();
        cut = false;
        const std::vector<std::string> targets = ForeignTargets();
        // Preferred because it brings the paths and the cut state together.
        if (Has(targets, kCopiedFiles)) {
            const auto data = x11_.Fetch(kCopiedFiles, kMaxListBytes);
            if (data && ParseCopiedFiles(Chars(*data), paths, cut)) return true;
        }
        if (Has(targets, kUriList)) {
            const auto data = x11_.Fetch(kUriList, kMaxListBytes);
            if (data) paths = ParseUriList(Chars(*data));
            // The mark is asked for only when there are paths to apply it to. If it is absent or
            // does not start with "1", the files are to be copied.
            if (!paths.empty() && Has(targets, kKdeCut)) {
                const auto mark = x11_.Fetch(kKdeCut, 16);
                cut = mark && Chars(*mark).starts_with("1");
            }
        }
        return !paths.empty();
    }

    bool HasFiles() override
    {
        const std::vector<std::string> targets = ForeignTargets();
        return Has(targets, kCopiedFiles) || Has(targets, kUriList);
    }

    bool Clear() override
    {
        {
            // The inner block releases the lock before the selection is cleared.
            std::lock_guard<std::mutex> g(lock_);
            offered_ = SharedClipboardImage{};
        }
        if (x11_.Clear()) return true;
        return VideoReady() && SDL_SetClipboardText("") == 0;
    }

    void Shutdown() { x11_.Stop(); }

private:
    // The owner's types, unless the owner is SDL's window holding our own
    // text (it could answer only once this thread pumps events again).
    std::vector<std::string> ForeignTargets()
    {
        // Asked before the lock is taken, so other threads do not wait on this query.
        const unsigned long owner = x11_.Owner();
        {
            std::lock_guard<std::mutex> g(lock_);
            // Zero means that nobody owns the clipboard.
            if (owner == 0 || owner == sdlOwner_) return {};
        }
        return x11_.Targets();
    }

    // The clipboard needs SDL's video part; the program has it running, a
    // tool or test may not.
    static bool VideoReady()
    {
        if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
        // The hint has to come before the start of the video part. It selects the X11 driver, so
        // SDL's text lives on the same kind of server as the selection window.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }

    X11Selection x11_;
    std::mutex lock_;
    // The window that owned the clipboard right after our last SetText, or 0 before the first one.
    unsigned long sdlOwner_ = 0;
    // The picture behind our image offer while it is the offer x11_ holds.
    SharedClipboardImage offered_;
};

SystemClipboard& System()
{
    // Built on first use, so a program that sets its own backend early does not create it through
    // Clipboard(). ShutdownSystemClipboard builds it if nothing else has.
    static SystemClipboard system;
    return system;
}

std::atomic<ClipboardBackend*> g_testClipboard{nullptr};

}  // namespace

ClipboardBackend& Clipboard()
{
    // The test backend is borrowed, so it must outlive its use here; setting null brings the
    // system clipboard back.
    if (ClipboardBackend* b = g_testClipboard.load()) return *b;
    return System();
}

void SetClipboardForTesting(ClipboardBackend* backend) { g_testClipboard.store(backend); }

void ShutdownSystemClipboard() { System().Shutdown(); }
