#pragma once
// The text tool: places and edits text layers on the canvas.  A click picks
// up the text layer under the pointer or starts a new one there with the
// attributes last used (settings section "TextTool"); typing, the editing
// keys and paste (Ctrl+V, Shift+Insert) change the text, the options panel
// its attributes, a drag outside the text box moves it; every change renders
// the layer at once.  A double click or the done handle commits the edit as
// one "hisText" step; leaving the tool asks "textConfirm" (No undoes it).
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CTextLayer.h"
#include "core/pixels/ImageList.h"
#include "editor/tools/base/CTool.h"
#include "editor/tools/text/TextLayout.h"
#include "ui/controls/CSMenu.h"
#include "ui/text/TextLayerFont.h"

class CPanelSprite;
class CSEditPage;

class CTextTool : public CTool {
public:
    static constexpr int kFontItem = 30001;
    static constexpr int kSizeItem = 30002;
    static constexpr int kColorItem = 30003;
    static constexpr int kUnderlineItem = 30004;
    static constexpr int kItalicItem = 30005;
    static constexpr int kBoldItem = 30006;
    static constexpr int kAlignItem = 30007;
    static constexpr int kLineSpaceItem = 30008;
    static constexpr int kAntialiasItem = 30009;
    static constexpr int kFontMenuFirst = 30001000;  // one id a family, no cap
    static constexpr int kSpacingMenuFirst = 3000800;
    static constexpr size_t kTypedLimit = 1024;   // UTF-16 units
    static constexpr size_t kPastedLimit = 1023;
    static constexpr int kHandleSide = 16;
    static constexpr int kSampleHeight = 16;
    static constexpr int kIconCell = 24;
    static constexpr int kSampleBudgetMs = 150;

    CTextTool();
    ~CTextTool() override;

    int OnButtonDown(int isLeft, int x, int y, uint32_t flags) override;
    int OnButtonUp(int isLeft, int x, int y, uint32_t flags) override;
    int OnDoubleClick(int isLeft, int x, int y, uint32_t flags) override;
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    int OnKey(uint32_t code, int isKeyDown) override;
    void OnCaptureLost() override;
    int Activate() override;
    void Deactivate() override;
    int CreateOptionsPanel(int toolId, const PixelBuffer8* toolIcon, const char16_t* toolTitle) override;
    void OnPanelMessage(const SpriteMessage& msg) override;

    // The text layer at the image point, top down (never the background).
    CTextLayer* FindTextLayerAt(int x, int y) const;
    // A new empty text layer at the point above the active layer, with the
    // attributes of the settings.  0 when it cannot be made.
    int CreateTextLayer(int x, int y);
    void RefreshOptionsPanel();
    void EnumerateFonts();
    void ShowFontMenu();
    void ShowLineSpacingMenu();
    // "ABCdef" in the family, light letters with the coverage as alpha.
    static PixelBuffer8 MakeFontSample(const std::u16string& family);
    int RecreateFont();
    // Inserts units at the caret (CR and LF are breaks) up to the limit.
    void InsertText(std::u16string_view units, size_t limit);
    // Deletes the cluster before (backward) or at the caret.
    void DeleteCluster(bool backward);
    // The trace line with the whole text after an edit (scripts wait for
    // what they typed).
    void LogText();
    void PasteText();
    void PlaceCaret(int x, int y);
    // Moves the caret by key: 35 End, 36 Home, 37 Left, 38 Up, 39 Right, 40 Down.
    void MoveCaret(uint32_t code);
    void CommitText();
    void BackupTextLayer();
    void RestoreTextLayer();
    // Shapes, lays out and draws the text into the active layer's image and
    // text.  allGlyphs: the font or underline changed, shape every line anew.
    void RenderTextLayer(bool allGlyphs);
    // The text of the layer (up to its first 0) becomes the edited text.
    void LoadGlyphsFromLayer();
    // Whether drawing the layer's text and attributes gives exactly its image.
    bool RendersToItsImage(CTextLayer& layer);

    // Attributes of a new layer from the settings; refused values fall back
    // to the defaults.
    static TextAttributes ReadSettings();
    // The same for a canvas of w x h: until the user has entered a size
    // (setting "SizeChosen"), and when the size stored is out of range, the
    // size is DefaultSize.
    static TextAttributes ReadSettingsFor(int w, int h);
    // The size of new text on a canvas of w x h until the user enters one:
    // a fiftieth of the longer side, so that text shows alike on the screen
    // at fit whatever the photo's size, held within
    // TextAttributes::kSmallPhotoTextSize..kMaxTextSize.
    static int32_t DefaultSize(int w, int h);
    // Writes the attributes as the next defaults unless they are not sane.
    static void WriteSettings(const TextAttributes& a);
    static void CheckAttributes(TextAttributes& a);

    // Publishes the frame, caret and done handle.
    void UpdateOverlay();

    CSEditPage* Page() const;

    CPanelSprite* panel = nullptr;  // the options panel (owned by optionsPanel)
    CBVDoc* document = nullptr;
    CTextLayer* activeLayer = nullptr;
    TextAttributes* attributes = nullptr;
    int newLayer = 0;
    int modified = 0;
    int created = 0;
    std::u16string text;
    size_t caret = 0;  // unit offset
    std::vector<TextGlyph> glyphs;
    TextLayoutResult layout;
    TextLayerFont font;
    TextLineCache lineCache;
    std::vector<std::u16string> families;
    std::map<std::u16string, PixelBuffer8> fontSamples;
    CSMenu fontMenu;
    CSMenu spacingMenu;
    int pointerPart = -1;  // -1 none, 0 inside the text box, 1 outside, 2 the handle
    int dragging = 0;
    SPoint dragPress{0, 0};
    SPoint dragOrigin{0, 0};
    Rect handleBox{0, 0, 0, 0};  // view coordinates
    PixelBuffer8 swatch;
    ImageList icons;  // cells of "texttool.png"
    // The picked-up layer as it was.
    struct Backup {
        bool present = false;
        PixelBuffer16 image;
        int x = 0, y = 0;
        std::array<char16_t, kTextLayerUnits> text{};
        TextAttributes attributes;
    } backup;
    // Emptying a picked-up layer removes it; the layer index it had.
    int layerIndexAtPickUp = -1;

private:
    bool panelPlaceLogged_ = false;  // the first placement goes to the log
    bool ModifierDown(uint32_t vk) const;
    void Redraw();
    int ActiveLayerIndex() const;
    void RemoveActiveLayer();
    // Drops the edit when its layer is no longer the document's; true then.
    bool ForgetGoneLayer();
};
