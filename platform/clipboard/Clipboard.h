#pragma once
// The system clipboard seen from the program: text, pictures and file lists.
// Clipboard() is the process-wide instance: the X11 one in the program, an
// in-memory MemoryClipboard that tests install with SetClipboardForTesting.
// Call it from the UI thread (the text part pumps the window system's events
// while it waits for another program).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A picture as it travels through the clipboard: rows top first, 4 bytes a
// pixel in the order B, G, R, A (straight alpha).
struct ClipboardImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra;
    // Set by GetImage when the clipboard holds a bitmap of a kind not read
    // (a palette or 16-bit rows); the picture itself then stays empty.
    bool unreadKind = false;

    // True when the pixel block holds exactly width x height pixels and the
    // picture is not empty.
    bool Valid() const;
};

// A picture this program put on the clipboard, shared and never changed
// (edits made after the copy make pictures of their own): rows top first,
// 4 x width bytes a row in the order B, G, R, A (straight alpha), in a block
// that `keep` holds; whoever holds a copy of this holds the block.
struct SharedClipboardImage {
    // Pixels made only when first asked for: `make` runs once, on whichever
    // thread asks first, and gives the rows (with what holds them), or null.
    struct Later {
        std::function<std::pair<const uint8_t*, std::shared_ptr<const void>>()> make;
        std::once_flag once;
        const uint8_t* made = nullptr;
        std::shared_ptr<const void> madeKeep;
    };

    uint32_t width = 0;
    uint32_t height = 0;
    // The rows, or null while they are to be made (`later`).
    const uint8_t* bgra = nullptr;
    std::shared_ptr<const void> keep;
    std::shared_ptr<Later> later;

    // True when it holds pixels of a size not 0 (or will make them).
    bool Valid() const;
    explicit operator bool() const { return Valid(); }
    // The rows: `bgra`, or those `later` makes (on the first call; later
    // calls wait for it); null when they could not be made.
    const uint8_t* Pixels() const;
    // A picture of that size whose rows `make` gives when first asked for
    // (`keep` holds what it makes them from).
    static SharedClipboardImage MadeLater(uint32_t width, uint32_t height, std::shared_ptr<const void> keep,
                                          std::function<std::pair<const uint8_t*, std::shared_ptr<const void>>()> make);
    // The picture's pixels in a shared block of their own (moved, not
    // copied); empty when `image` is not Valid().
    static SharedClipboardImage Of(ClipboardImage image);
};

class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;

    // Every Set replaces what the clipboard held; false when it could not be
    // taken.  Every Get returns false when that kind of data is not there
    // (or could not be had), leaving `out` empty.
    virtual bool SetText(const std::u16string& text) = 0;
    virtual bool GetText(std::u16string& out) = 0;
    virtual bool HasText() = 0;

    virtual bool SetImage(const ClipboardImage& image) = 0;
    virtual bool GetImage(ClipboardImage& out) = 0;
    virtual bool HasImage() = 0;
    // Puts the picture itself on the clipboard, shared: the formats other
    // programs read are made from it only when one asks, and a paste in this
    // program takes it as it is (OwnImage).  false when it is not Valid()
    // or the clipboard could not be taken.
    virtual bool OfferImage(SharedClipboardImage image) = 0;
    // The picture OfferImage (or SetImage) put there while the clipboard
    // still holds it; null once anything else has been put there, by this
    // program or another.
    virtual SharedClipboardImage OwnImage() = 0;

    // Absolute UTF-8 paths.  `cut` marks a list that the paste moves instead
    // of copying.
    virtual bool SetFiles(const std::vector<std::string>& paths, bool cut) = 0;
    virtual bool GetFiles(std::vector<std::string>& paths, bool& cut) = 0;
    virtual bool HasFiles() = 0;

    // Leaves the clipboard empty, whoever filled it.
    virtual bool Clear() = 0;
};

// The process-wide clipboard.
ClipboardBackend& Clipboard();
// Installs a clipboard for tests (not owned); null restores the system one.
void SetClipboardForTesting(ClipboardBackend* backend);
// A BMP file offered by another program as a picture: true with `out` read,
// else false with `out` empty and out.unreadKind set when it is a bitmap of
// a kind not read.
bool ImageFromForeignBmp(const std::vector<uint8_t>& file, ClipboardImage& out);
// Closes the system clipboard's own connection to the display (at the end
// of the run, before the display goes); a later use opens it again.
void ShutdownSystemClipboard();

// A clipboard in memory, shared by nothing else: for tests, and as the
// stand-in when no display can be had.
class MemoryClipboard : public ClipboardBackend {
public:
    bool SetText(const std::u16string& text) override;
    bool GetText(std::u16string& out) override;
    bool HasText() override;
    bool SetImage(const ClipboardImage& image) override;
    bool GetImage(ClipboardImage& out) override;
    bool HasImage() override;
    bool OfferImage(SharedClipboardImage image) override;
    SharedClipboardImage OwnImage() override;
    bool SetFiles(const std::vector<std::string>& paths, bool cut) override;
    bool GetFiles(std::vector<std::string>& paths, bool& cut) override;
    bool HasFiles() override;
    bool Clear() override;
    // What another program offers as image/bmp: the file's bytes, read
    // (and checked) only when the picture is asked for.
    bool SetForeignBmp(std::vector<uint8_t> file);

private:
    enum class Kind { None, Text, Image, Files, ForeignBmp };
    std::vector<uint8_t> bmp_;
    std::mutex lock_;
    Kind kind_ = Kind::None;
    std::u16string text_;
    SharedClipboardImage image_;
    std::vector<std::string> files_;
    bool cut_ = false;
};
