/*
 * Lets the user type text onto the canvas as a layer and keeps the layer's pixels in step with the
 * text. A press picks up the text layer under the pointer or makes one; keys, paste and the
 * options panel then change the text, the caret or the attributes, and RenderTextLayer shapes,
 * lays out and draws the result before UpdateOverlay publishes the marks. CommitText turns the
 * session into one history step, while Deactivate commits, restores or removes. The document holds
 * the layer, so handlers that touch it call ForgetGoneLayer first, and attributes points into it
 * and must be cleared with it.
 */
#include "editor/tools/text/CTextTool.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "core/document/CBVDoc.h"
#include "core/pixels/ColorTables.h"
#include "core/history/EditHistory.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "editor/page/EditorDialogs.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/files/Registry.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/system/WideString.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// Both the reads and the writes of the settings use this section name; changing it would lose the
// user's stored values.
constexpr char16_t kSection[] = u"TextTool";
// The widest caption of the size item (40 px wide).
constexpr int kSizeCaptionWidth = 38;
// Added to the tool's id to form the id of the panel sprite.
constexpr int kPanelIdOffset = 30000;
constexpr uint32_t kFrameColour = 0xFFE6E6E6;
constexpr uint32_t kCaretColour = 0xFFFFFFFF;

// Falls back to the key itself, so a caption missing from the language table shows as its key and
// callers never get null.
const char16_t* Text(const char16_t* key)
{
    const char16_t* t = UIResource().Table().Lookup(key);
    return t ? t : key;
}

// Clears the whole array first and copies at most 63 units, so the last unit stays zero and
// nothing of a longer earlier name survives.
void CopyFace(char16_t (&face)[64], std::u16string_view name)
{
    std::fill(std::begin(face), std::end(face), u'\0');
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 63), face);
}

// The scan stops at 64 units even if no zero is found, and the result is cut to 63, so a face
// array without a terminator is not read past its end.
std::u16string FaceOf(const TextAttributes& a)
{
    size_t n = 0;
    while (n < 64 && a.face[n]) ++n;
    return std::u16string(a.face, std::min<size_t>(n, 63));
}

}  // namespace

CTextTool::CTextTool() = default;

CTextTool::~CTextTool() = default;

CSEditPage* CTextTool::Page() const { return view ? view->Page() : nullptr; }

// Reads the key state from the window at the moment of the call; without a view, window or backend
// the key counts as up.
bool CTextTool::ModifierDown(uint32_t vk) const
{
    WindowBackend* backend = view && view->window ? view->window->Backend() : nullptr;
    return backend && backend->IsKeyDown(vk);
}

// ------------------------------------------------------------ settings

void CTextTool::CheckAttributes(TextAttributes& a)
{
    // MakeSane handles the general ranges; the flags are then folded to exactly 0 or 1, because
    // they are stored as numbers and ReadSettings rejects a flag above 1.
    a.MakeSane();
    a.bold = a.bold ? 1 : 0;
    a.italic = a.italic ? 1 : 0;
    a.underline = a.underline ? 1 : 0;
    a.antialias = a.antialias ? 1 : 0;
}

// Builds attributes that are usable whatever the registry holds: each value out of range is
// replaced by its own default and leaves the others as they were.
TextAttributes CTextTool::ReadSettings()
{
    TextAttributes a;
    char16_t face[64] = {};
    const std::u16string fallback = TextLayerFont::DefaultFamily();
    ReadRegistryString(kSection, u"Font", fallback.c_str(), face, 64, 1);
    CopyFace(a.face, face[0] ? std::u16string_view(face) : std::u16string_view(fallback));
    // An oversized value yields the default and is not clamped: a stored Alignment of 7 becomes 0,
    // not 2.
    auto dword = [](const char16_t* name, uint32_t def, uint32_t max) {
        const uint32_t v = ReadRegistryDword(kSection, name, def, 1);
        return v <= max ? v : def;
    };
    a.charset = int32_t(dword(u"Charset", 0, 255));
    a.size = int32_t(dword(u"Size", TextAttributes::kSmallPhotoTextSize, TextAttributes::kMaxTextSize));
    // The helper checks just the upper bound, so the lower bound of the size needs this extra
    // test.
    if (a.size < TextAttributes::kMinTextSize) a.size = TextAttributes::kSmallPhotoTextSize;
    // Colours are 16 bits a channel in the order blue, green, red, alpha, which is why R goes to
    // index 2. Alpha is not stored and is always full.
    a.color[2] = uint16_t(dword(u"R", 0, 65535));
    a.color[1] = uint16_t(dword(u"G", 0, 65535));
    a.color[0] = uint16_t(dword(u"B", 0, 65535));
    a.color[3] = 65535;
    a.underline = uint8_t(dword(u"Underline", 0, 1));
    a.italic = uint8_t(dword(u"Italic", 0, 1));
    a.bold = uint8_t(dword(u"Bold", 0, 1));
    a.antialias = uint8_t(dword(u"Antialias", 1, 1));
    a.alignment = uint8_t(dword(u"Alignment", 0, 2));
    // A negative spacing is stored as its unsigned form and comes back through the cast:
    // 4294967286 reads as -10. Only the nine values the spacing menu offers, -10 to 70 in tens,
    // are accepted; 25 or 80 becomes 20.
    const int32_t spacing = int32_t(ReadRegistryDword(kSection, u"Linespace", 20, 1));
    a.lineSpacing = spacing >= -10 && spacing <= 70 && spacing % 10 == 0 ? spacing : 20;
    return a;
}

// One fiftieth of the longer side, so text keeps a similar share of the picture: a 4000 x 3000
// canvas gives 80, subject to ClampSize. Small canvases get kSmallPhotoTextSize as the floor, and
// negative sides count as 0.
int32_t CTextTool::DefaultSize(int w, int h)
{
    const int64_t longer = std::max<int64_t>(std::max(w, h), 0);
    return std::max(TextAttributes::kSmallPhotoTextSize, TextAttributes::ClampSize(longer / 50));
}

TextAttributes CTextTool::ReadSettingsFor(int w, int h)
{
    TextAttributes a = ReadSettings();
    // ReadSettings hides a missing or bad size behind its default, so the raw value is read again
    // to tell a real choice from a fallback. The stored size wins only when SizeChosen is 1 and
    // the size is in range; otherwise it follows the canvas.
    const uint32_t stored = ReadRegistryDword(kSection, u"Size", 0, 1);
    const bool chosen = ReadRegistryDword(kSection, u"SizeChosen", 0, 1) == 1 &&
                        stored >= uint32_t(TextAttributes::kMinTextSize) &&
                        stored <= uint32_t(TextAttributes::kMaxTextSize);
    if (!chosen) a.size = DefaultSize(w, h);
    return a;
}

// Stores the look of the committed text as the start for the next one. SizeChosen is deliberately
// absent: only the size prompt in OnPanelMessage sets it, so committing text at the canvas's
// default size does not impose that size on the next canvas.
void CTextTool::WriteSettings(const TextAttributes& a)
{
    // The check comes before the first write, so refused attributes leave the stored set whole and
    // not half replaced.
    if (a.alignment > 4 || a.bold > 1) return;
    WriteRegistryString(kSection, u"Font", FaceOf(a));
    WriteRegistryDword(kSection, u"Charset", uint32_t(a.charset));
    WriteRegistryDword(kSection, u"Size", uint32_t(a.size));
    WriteRegistryDword(kSection, u"R", a.color[2]);
    WriteRegistryDword(kSection, u"G", a.color[1]);
    WriteRegistryDword(kSection, u"B", a.color[0]);
    WriteRegistryDword(kSection, u"Underline", a.underline);
    WriteRegistryDword(kSection, u"Italic", a.italic);
    WriteRegistryDword(kSection, u"Bold", a.bold);
    WriteRegistryDword(kSection, u"Antialias", a.antialias);
    WriteRegistryDword(kSection, u"Alignment", a.alignment);
    WriteRegistryDword(kSection, u"Linespace", uint32_t(a.lineSpacing));
}

// ------------------------------------------------------------ panel

int CTextTool::CreateOptionsPanel(int id, const PixelBuffer8* toolIcon, const char16_t* toolTitle)
{
    if (!CTool::CreateOptionsPanel(id, toolIcon, toolTitle)) return 0;
    // The new panel is completed in a local owner before the old one is released. A failure on the
    // way returns 0 with the base class's panel still in place and the local one destroyed.
    auto made = std::make_unique<CPanelSprite>();
    if (!made->Create(nullptr, g_renderWindow.load(), id + kPanelIdOffset, 5, Rect(0, 0, 400, 40))) return 0;
    struct Row {
        int id, kind;
        const char16_t* tip;
        int icon;  // cell of "texttool.png", -1 none
        int left, right;
        const char16_t* caption = nullptr;
    };
    // Each item starts where the one before it ends, so changing a width means shifting everything
    // to its right. Kind 2 is used for the three items that RefreshOptionsPanel shows as checked.
    // The icon cells are fixed positions in the strip: alignment uses 3 to 5 and antialiasing 7
    // and 8, picked again at each refresh.
    const Row rows[] = {
        {kFontItem, 1, u"textFont", -1, 0, 90},          {kSizeItem, 1, u"textSize", -1, 90, 130},
        {kColorItem, 1, u"textColor", -1, 130, 160},     {kUnderlineItem, 2, u"textUnderline", 0, 160, 190},
        {kItalicItem, 2, u"textItalic", 1, 190, 220},    {kBoldItem, 2, u"textBold", 2, 220, 250},
        {kAlignItem, 1, u"textAlign", 3, 250, 280},      {kLineSpaceItem, 1, u"textLinespace", 6, 280, 310},
        {kAntialiasItem, 1, u"textAias", 7, 310, 340},
    };
    CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    icons.Clear();
    // The strip is cut at the skin's scale and then brought down to kIconCell, since the items are
    // laid out in unscaled units. With a scale of 2, cells of twice kIconCell are loaded and
    // halved.
    if (!icons.LoadStrip(painter.GetSkinPath(u"texttool.png"), kIconCell * scale)) return 0;
    if (scale != 1 && !icons.ResizeRange(kIconCell, 0, icons.Count())) return 0;
    for (const Row& r : rows)
        if (!made->AddItem(r.id, r.kind, r.caption, Text(r.tip), icons.Get(r.icon), r.left, 4, r.right, 36)) return 0;
    if (optionsPanel) optionsPanel->Release(1);
    optionsPanel.reset();
    // panel is a plain second pointer to the object optionsPanel owns, kept for its derived type.
    // It has to be taken before the move empties made.
    panel = made.get();
    optionsPanel = std::move(made);
    // The items stay hidden until there is a layer to apply them to; RefreshOptionsPanel shows
    // them.
    for (const Row& r : rows) panel->ShowItem(r.id, false);
    return 1;
}

void CTextTool::RefreshOptionsPanel()
{
    // The owner may have been given another panel since, in which case panel no longer points at a
    // live object. Comparing the two pointers detects that without dereferencing it.
    if (!panel || optionsPanel.get() != panel) return;
    const int ids[] = {kFontItem, kSizeItem, kColorItem, kUnderlineItem, kItalicItem,
                       kBoldItem, kAlignItem, kLineSpaceItem, kAntialiasItem};
    const bool show = activeLayer && attributes;
    for (int id : ids) panel->ShowItem(id, show);
    if (show && !panelPlaceLogged_) {
        panelPlaceLogged_ = true;
        const SPoint at = panel->PointToWindow(SPoint{0, 0});
        if (CSEditPage* page = Page())
            page->Log("text tool: panel at " + std::to_string(at.x) + "," + std::to_string(at.y));
    }
    if (show) {
        const TextAttributes& a = *attributes;
        {
            CriticalLock g(panel->lock);
            panel->CheckItem(kUnderlineItem, a.underline != 0);
            panel->CheckItem(kItalicItem, a.italic != 0);
            panel->CheckItem(kBoldItem, a.bold != 0);
        }
        CUIPainter& painter = UIResource().Painter();
        PixelBuffer8 caption;
        // Shows the family the font really loaded, which can differ from the one asked for; the
        // stored face is the fallback when the font reports none.
        std::u16string family = font.FamilyUsed();
        if (family.empty()) family = FaceOf(a);
        if (painter.RenderText(family, caption, {}, 0, 80)) panel->SetItemIcon(kFontItem, caption);
        // "px" goes when the number needs the item's whole width: the
        // number is never cut.
        int cut = 0;
        const std::string number = std::to_string(a.size);
        if (painter.RenderText(FromUtf8(number + "px"), caption, {}, 0, kSizeCaptionWidth, &cut) &&
            (!cut || painter.RenderText(FromUtf8(number), caption, {}, 0, kSizeCaptionWidth)))
            panel->SetItemIcon(kSizeItem, caption);
        // Alignment 0, 1 and 2 map to cells 3, 4 and 5; the min keeps a larger stored value from
        // reaching the line spacing icon at cell 6.
        if (const PixelBuffer8* cell = icons.Get(3 + std::min<int>(a.alignment, 2))) panel->SetItemIcon(kAlignItem, *cell);
        if (const PixelBuffer8* cell = icons.Get(a.antialias ? 7 : 8)) panel->SetItemIcon(kAntialiasItem, *cell);
        // The colour item's icon is a 24 x 24 square of the text colour inside a one pixel light
        // frame, so a dark colour still stands out from the panel. The 16-bit colour is converted
        // once and copied to each inner pixel.
        if (swatch.Create(24, 24)) {
            uint8_t px8[4];
            const uint16_t px16[4] = {a.color[0], a.color[1], a.color[2], 65535};
            ConvertPixel16To8(px16, px8);
            px8[3] = 255;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) {
                    uint8_t* p = swatch.Row(y) + 4 * x;
                    if (x == 0 || y == 0 || x == 23 || y == 23) {
                        p[0] = p[1] = p[2] = 0xE6;
                        p[3] = 255;
                    } else {
                        std::memcpy(p, px8, 4);
                    }
                }
            panel->SetItemIcon(kColorItem, swatch);
        }
    }
    panel->wholeDirty = 1;
}

void CTextTool::EnumerateFonts()
{
    if (CSEditPage* page = Page()) page->Log("Enum All fonts");
    families = TextLayerFont::Families();
}

// Opens the menu and returns at once; the choice arrives later in OnPanelMessage as kFontMenuFirst
// plus the index in families, so families must keep its order while the menu is open.
void CTextTool::ShowFontMenu()
{
    if (!view || !view->window || !attributes) return;
    if (families.empty()) EnumerateFonts();
    const std::u16string current = FaceOf(*attributes);
    // Samples are drawn as the menu opens, within a short budget: a family
    // without one shows its name alone until a later opening draws it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSampleBudgetMs);
    for (const std::u16string& family : families) {
        if (fontSamples.count(family)) continue;
        // The clock is read before each sample, so the last one started may overrun the budget. A
        // failed sample is stored as an empty buffer and is not tried again; its family is listed
        // by name alone.
        if (std::chrono::steady_clock::now() > deadline) break;
        fontSamples[family] = MakeFontSample(family);
    }
    for (size_t i = 0; i < families.size(); ++i) {
        const int id = kFontMenuFirst + int(i);
        const auto sample = fontSamples.find(families[i]);
        const PixelBuffer8* icon =
            sample != fontSamples.end() && sample->second.HasPixels() ? &sample->second : nullptr;
        fontMenu.AddItem(nullptr, id, families[i].c_str(), icon);
        if (families[i] == current) fontMenu.CheckItem(id, 1);
    }
    PanelItem* item = panel ? panel->FindItem(kFontItem) : nullptr;
    const SPoint at = item ? panel->PointToWindow(SPoint{item->rect.right, item->rect.bottom}) : SPoint{0, 0};
    view->window->PopupMenu(&fontMenu, false, true, view, at.x, at.y);
    if (CSEditPage* page = Page()) page->Log("text tool: font menu open");
}

// Draws a few letters in the family itself, laid out as one line. Any failure returns a buffer
// without pixels, which ShowFontMenu checks for.
PixelBuffer8 CTextTool::MakeFontSample(const std::u16string& family)
{
    PixelBuffer8 sample;
    TextLayerFont sampleFont;
    if (!sampleFont.Create({family, kSampleHeight, false, false, true})) return sample;
    std::vector<TextGlyph> g = ShapeTextGlyphs(sampleFont, u"ABCdef", false);
    const TextLayoutResult r = LayoutTextGlyphs(g, kSampleHeight, 0, 0);
    // Wide faces are limited to four times the height so the menu column stays narrow; the loop
    // below clips letters that reach past the edge.
    if (!sample.CreateZeroed(std::min(r.width, 4 * kSampleHeight), kSampleHeight)) return sample;
    for (const TextGlyph& glyph : g)
        for (int y = 0; y < glyph.image.height && y < sample.height; ++y)
            for (int x = 0; x < glyph.image.width; ++x) {
                const int sx = glyph.box.left + x;
                if (sx < 0 || sx >= sample.width) continue;
                uint8_t* p = sample.At(sx, y);
                // Light letters for the dark menu, the coverage as alpha.
                p[0] = p[1] = p[2] = 0xE6;
                // Taking the larger alpha keeps both letters whole where their boxes overlap, for
                // instance in a slanted face; plain assignment would let the empty part of one
                // erase its neighbour.
                p[3] = std::max(p[3], glyph.image.At(x, y)[1]);
            }
    return sample;
}

// The nine entries run from -10% to 70% and their ids encode the value, which OnPanelMessage
// decodes again; the two formulas have to change together.
void CTextTool::ShowLineSpacingMenu()
{
    if (!view || !view->window || !attributes) return;
    for (int i = 0; i < 9; ++i) {
        const std::u16string label = FromUtf8(std::to_string(i * 10 - 10) + "%");
        spacingMenu.AddItem(nullptr, kSpacingMenuFirst + i, label.c_str(), nullptr);
    }
    // The inverse of the label formula: a spacing of 20 gives entry 3, whose label is 3 * 10 - 10
    // = 20%, and -10 gives entry 0.
    spacingMenu.CheckItem(attributes->lineSpacing / 10 + kSpacingMenuFirst + 1, 1);
    PanelItem* item = panel ? panel->FindItem(kLineSpaceItem) : nullptr;
    const SPoint at = item ? panel->PointToWindow(SPoint{item->rect.right, item->rect.bottom}) : SPoint{0, 0};
    view->window->PopupMenu(&spacingMenu, true, true, view, at.x, at.y);
    if (CSEditPage* page = Page()) page->Log("text tool: spacing menu open");
}

// Handles clicks on the panel's items and choices from the two menus. A click changes the layer's
// attributes in place and then falls through to one shared redraw; items that open a menu return
// early, since nothing has changed yet.
void CTextTool::OnPanelMessage(const SpriteMessage& msg)
{
    ForgetGoneLayer();
    if (!attributes || !activeLayer) return;
    TextAttributes& a = *attributes;
    if (msg.id == static_cast<int32_t>(SPM_PANEL_CLICK)) {
        // Set when the shapes of the letters change, so the font and the cached lines must be
        // rebuilt. Colour and alignment leave it false because the shaped lines can be reused.
        bool reshape = false;
        switch (static_cast<int>(msg.wParam)) {
        case kFontItem: ShowFontMenu(); return;
        case kSizeItem: {
            std::u16string value = FromUtf8(std::to_string(a.size));
            PanelItem* item = panel ? panel->FindItem(kSizeItem) : nullptr;
            const SPoint at = item ? panel->PointToWindow(SPoint{item->rect.right, item->rect.bottom}) : SPoint{-1, -1};
            if (!PromptForText(value, 6, Text(u"textSize"), Text(u"textSizeTip"), at.x, at.y)) return;
            const std::string digits = ToUtf8(value);
            char* end = nullptr;
            const long n = std::strtol(digits.c_str(), &end, 10);
            // The entire entry must be a positive number: an empty text, 0, or digits followed by
            // letters such as "12px" leave the size as it was. Large numbers pass and are clamped.
            if (digits.empty() || (end && *end) || n <= 0) return;
            a.size = TextAttributes::ClampSize(n);
            // From now on new text takes the size last used, not the
            // canvas's default.
            WriteRegistryDword(kSection, u"SizeChosen", 1);
            reshape = true;
            break;
        }
        case kColorItem: {
            auto& picker = EditorDialogs().colorPicker;
            if (!picker) {
                if (CSEditPage* page = Page()) page->Log("Text tool: the colour picker is not there yet");
                return;
            }
            std::array<uint16_t, 4> colour{a.color[0], a.color[1], a.color[2], 65535};
            picker(colour);
            // Alpha goes in full, so a zero on return means that no colour was picked and the old
            // one stays.
            if (colour[3] == 0) return;
            a.color[0] = colour[0];
            a.color[1] = colour[1];
            a.color[2] = colour[2];
            break;
        }
        case kUnderlineItem: a.underline = !a.underline; reshape = true; break;
        case kItalicItem: a.italic = !a.italic; reshape = true; break;
        case kBoldItem: a.bold = !a.bold; reshape = true; break;
        // Each click steps to the next of three alignments: 0, 1, 2, then 0 again.
        case kAlignItem: a.alignment = uint8_t((a.alignment + 1) % 3); break;
        case kLineSpaceItem: ShowLineSpacingMenu(); return;
        case kAntialiasItem: a.antialias = !a.antialias; reshape = true; break;
        default: return;
        }
        modified = 1;
        if (reshape) RecreateFont();
        RefreshOptionsPanel();
        RenderTextLayer(reshape);
        if (CSEditPage* page = Page())
            page->Log("text tool: item " + std::to_string(msg.wParam) + ", bold " + std::to_string(a.bold) +
                      ", size " + std::to_string(a.size) + ", align " + std::to_string(a.alignment));
        return;
    }
    if (msg.id == static_cast<int32_t>(SPM_MENU_COMMAND)) {
        const intptr_t id = msg.wParam;
        // The spacing range is tested before the font range, so the two id ranges must not overlap
        // or font choices would be taken as spacings.
        if (id >= kSpacingMenuFirst && id < kSpacingMenuFirst + 100) {
            // Entry 3 gives (3 - 1) * 10 = 20. An id beyond the ninth entry is clamped to 70.
            a.lineSpacing = std::clamp(int32_t(id - kSpacingMenuFirst - 1) * 10, -10, 70);
            modified = 1;
            RenderTextLayer(false);
            if (CSEditPage* page = Page()) page->Log("text tool: spacing " + std::to_string(a.lineSpacing));
        } else if (id >= kFontMenuFirst && size_t(id - kFontMenuFirst) < families.size()) {
            CopyFace(a.face, families[size_t(id - kFontMenuFirst)]);
            // The charset belonged to the previous face, so it is reset along with the name.
            a.charset = 0;
            modified = 1;
            RecreateFont();
            RefreshOptionsPanel();
            RenderTextLayer(true);
            if (CSEditPage* page = Page()) page->Log("text tool: font " + ToUtf8(FaceOf(a)));
        }
    }
}

// ------------------------------------------------------------ activation

int CTextTool::Activate()
{
    activeLayer = nullptr;
    attributes = nullptr;
    pointerPart = -1;
    dragging = 0;
    modified = 0;
    created = 0;
    text.clear();
    glyphs.clear();
    caret = 0;
    backup.present = false;
    document = view ? view->Document() : nullptr;
    if (!document) return 0;
    // The fonts are listed when the font menu first opens, so selecting the
    // tool never waits for them; a font must load, though.
    const TextAttributes defaults = ReadSettingsFor(document->width, document->height);
    if (!font.Create({FaceOf(defaults), defaults.size, false, false, true})) return 0;
    RefreshOptionsPanel();
    UpdateOverlay();
    if (CSEditPage* page = Page()) page->Log("text tool: active");
    return 1;
}

// Ends the session in one of four ways: an edit is kept as a history step, a dropped edit of an
// existing layer is restored from the backup, a dropped new layer is removed, and a new layer
// nothing was done to is removed without asking. These run before the pointers are cleared because
// they work on activeLayer.
void CTextTool::Deactivate()
{
    ForgetGoneLayer();
    if (dragging) {
        dragging = 0;
        captured = 0;
        if (view && view->window) view->window->Captures().Release(view);
    }
    if (activeLayer) {
        if (modified) {
            CSEditPage* page = Page();
            const int answer = page && page->services.ask ? page->services.ask(u"textConfirm") : 0;
            // Only a plain No drops the edit: Esc, the box's close button or
            // no box at all keep the text as one step that Ctrl+Z takes back.
            if (answer != kEditAnswerNo) {
                CommitText();
                if (page) page->Log("text tool: kept the text");
            } else {
                if (created) RemoveActiveLayer();
                else RestoreTextLayer();
                if (page) page->Log("text tool: dropped the text");
            }
        } else if (created) {
            RemoveActiveLayer();
        }
    }
    activeLayer = nullptr;
    attributes = nullptr;
    glyphs.clear();
    text.clear();
    caret = 0;
    modified = created = 0;
    backup.present = false;
    RefreshOptionsPanel();
    PublishOverlay({});
}

// ------------------------------------------------------------ layers

int CTextTool::ActiveLayerIndex() const
{
    if (!document || !activeLayer) return -1;
    CriticalLock d(document->lock);
    const auto it = std::find(document->layers.begin(), document->layers.end(), activeLayer);
    return it == document->layers.end() ? -1 : int(it - document->layers.begin());
}

// Returns true when the layer had vanished and the session was reset. The backup goes too, because
// it must not be restored into a different layer.
bool CTextTool::ForgetGoneLayer()
{
    if (!activeLayer || ActiveLayerIndex() >= 0) return false;
    // Something else (the layer pane, an undo) took the layer away.
    activeLayer = nullptr;
    attributes = nullptr;
    modified = created = 0;
    dragging = 0;
    glyphs.clear();
    text.clear();
    caret = 0;
    backup.present = false;
    // Frees the saved pixels now; clearing present alone would hold a full image copy in memory.
    backup.image.Free();
    RefreshOptionsPanel();
    UpdateOverlay();
    return true;
}

// Safe to reach when the layer is already gone: the index is then -1 and only the pointers are
// cleared.
void CTextTool::RemoveActiveLayer()
{
    const int index = ActiveLayerIndex();
    if (index >= 0) document->DeleteLayer(index);
    activeLayer = nullptr;
    attributes = nullptr;
    Redraw();
}

// Searches from the top of the stack down, so the layer seen in front wins, and stops before index
// 0, which is never picked. The whole image rectangle counts as a hit, including the gaps between
// letters. Locks are taken document first, then layer.
CTextLayer* CTextTool::FindTextLayerAt(int x, int y) const
{
    if (!document) return nullptr;
    CriticalLock d(document->lock);
    for (int i = int(document->layers.size()) - 1; i >= 1; --i) {
        CBVLayer* layer = document->layers[size_t(i)];
        if (!layer->IsTextLayer()) continue;
        CriticalLock l(layer->lock);
        if (!layer->image.pixels) continue;
        if (x >= layer->x && y >= layer->y && x < layer->x + layer->image.width && y < layer->y + layer->image.height)
            return static_cast<CTextLayer*>(layer);
    }
    return nullptr;
}

// Puts an empty text layer at the pressed point, directly above the active one: with active layer
// 2 it is inserted at index 3. It does not set modified, which is how Deactivate recognises a new
// layer that was never typed into.
int CTextTool::CreateTextLayer(int x, int y)
{
    if (!document) return 0;
    auto layer = std::make_unique<CTextLayer>();
    layer->type |= kLayerTypeText;
    layer->SetName(Text(u"text"));
    layer->x = x;
    layer->y = y;
    // The small blank image gives the layer valid pixels before it joins the document;
    // RenderTextLayer replaces it.
    if (!layer->image.CreateZeroed(8, 8)) return 0;
    layer->attributes = ReadSettingsFor(document->width, document->height);
    CTextLayer* made = layer.get();
    {
        CriticalLock d(document->lock);
        const int at = std::clamp(document->activeLayer + 1, 0, int(document->layers.size()));
        // From here the document's list holds the layer and the tool keeps only plain pointers to
        // it.
        document->layers.insert(document->layers.begin() + at, layer.release());
    }
    document->changed = 1;
    activeLayer = made;
    attributes = &made->attributes;
    text.clear();
    caret = 0;
    RecreateFont();
    RenderTextLayer(false);
    return 1;
}

// Must run before LoadGlyphsFromLayer, which normalises the attributes and redraws the image.
// present is set last, so a failed pixel copy leaves no backup and RestoreTextLayer then does
// nothing.
void CTextTool::BackupTextLayer()
{
    backup.present = false;
    if (!activeLayer) return;
    CriticalLock l(activeLayer->lock);
    if (!backup.image.CopyFrom(activeLayer->image)) return;
    backup.x = activeLayer->x;
    backup.y = activeLayer->y;
    std::copy(std::begin(activeLayer->text), std::end(activeLayer->text), backup.text.begin());
    backup.attributes = activeLayer->attributes;
    backup.present = true;
}

// Puts back the saved pixels themselves and does not redraw the text, so the layer looks exactly
// as it did when picked up. The image is moved out, so a backup can be restored just once. A layer
// made in this session has no earlier state and is left to RemoveActiveLayer.
void CTextTool::RestoreTextLayer()
{
    if (!backup.present || created || ActiveLayerIndex() < 0) return;
    {
        CriticalLock l(activeLayer->lock);
        activeLayer->image = std::move(backup.image);
        activeLayer->x = backup.x;
        activeLayer->y = backup.y;
        std::copy(backup.text.begin(), backup.text.end(), std::begin(activeLayer->text));
        activeLayer->attributes = backup.attributes;
    }
    backup.image.Free();
    backup.present = false;
    document->changed = 1;
    Redraw();
}

// Takes over the layer's text for editing, leaving out control characters other than line breaks,
// puts the caret at the end and redraws the layer from the result.
void CTextTool::LoadGlyphsFromLayer()
{
    if (!activeLayer) return;
    CheckAttributes(activeLayer->attributes);
    attributes = &activeLayer->attributes;
    text.clear();
    for (size_t i = 0; i < kTextLayerUnits - 1 && activeLayer->text[i]; ++i) {
        const char16_t c = activeLayer->text[i];
        if (c >= 32 || IsTextBreak(c)) text.push_back(c);
        if (text.size() >= kTypedLimit) break;
    }
    caret = text.size();
    RecreateFont();
    RenderTextLayer(true);
}

// Has to follow any change of face, size, bold, italic or antialiasing. The line cache is emptied
// first, because its glyphs were drawn with the old font.
int CTextTool::RecreateFont()
{
    lineCache.clear();
    if (!attributes) return 0;
    const TextAttributes& a = *attributes;
    return font.Create({FaceOf(a), a.size, a.bold != 0, a.italic != 0, a.antialias != 0}) ? 1 : 0;
}

// Draws the layer's text into a separate image and compares it with the stored one, so
// OnButtonDown can ask before overwriting pixels that were painted or transformed. It uses a
// copied set of attributes and leaves the layer unchanged. Any failure, such as a font that will
// not load, counts as different.
bool CTextTool::RendersToItsImage(CTextLayer& layer)
{
    TextAttributes a = layer.attributes;
    CheckAttributes(a);
    TextLayerFont probe;
    if (!probe.Create({FaceOf(a), a.size, a.bold != 0, a.italic != 0, a.antialias != 0})) return false;
    std::u16string t;
    for (size_t i = 0; i < kTextLayerUnits - 1 && layer.text[i]; ++i)
        if (layer.text[i] >= 32 || IsTextBreak(layer.text[i])) t.push_back(layer.text[i]);
    std::vector<TextGlyph> g = ShapeTextGlyphs(probe, t, a.underline != 0);
    const TextLayoutResult r = LayoutTextGlyphs(g, a.size, a.lineSpacing, a.alignment);
    PixelBuffer16 image;
    if (!RenderTextImage(g, r.width, r.height, a.color, image)) return false;
    CriticalLock l(layer.lock);
    if (layer.image.width != image.width || layer.image.height != image.height || !layer.image.pixels) return false;
    // A project file keeps 8 bits a channel: a layer read back from one
    // differs from its drawing by less than one 8-bit level.
    const size_t samples = image.count * 4;
    for (size_t i = 0; i < samples; ++i) {
        // Comparing high bytes with a tolerance of 1 also absorbs rounding at a boundary: 0x12FF
        // and 0x1300 are one step apart yet have high bytes 0x12 and 0x13.
        const int a = layer.image.pixels[i] >> 8, b = image.pixels[i] >> 8;
        if (a - b > 1 || b - a > 1) return false;
    }
    return true;
}

// ------------------------------------------------------------ rendering

void CTextTool::Redraw()
{
    if (!document) return;
    if (view) view->InvalidateImageRect(Rect(0, 0, document->width, document->height));
    else document->changed = 1;
}

// The one path from text to pixels. Lines already in lineCache are reused, so typing need not
// reshape everything; pass true when underline or another glyph property changed.
void CTextTool::RenderTextLayer(bool allGlyphs)
{
    if (!activeLayer || !attributes) return;
    if (allGlyphs) lineCache.clear();
    // Limits the memory of a long session: edited lines leave their older versions in the cache,
    // so it is emptied once it passes 256 entries.
    if (lineCache.size() > 256) lineCache.clear();
    const TextAttributes& a = *attributes;
    glyphs = ShapeTextGlyphs(font, text, a.underline != 0, &lineCache);
    layout = LayoutTextGlyphs(glyphs, a.size, a.lineSpacing, a.alignment);
    PixelBuffer16 image;
    // If the image cannot be made, the layer keeps its previous pixels. The new one is built
    // completely first and moved in under the lock, so another holder of that lock never meets a
    // half-drawn image.
    if (RenderTextImage(glyphs, layout.width, layout.height, a.color, image)) {
        CriticalLock l(activeLayer->lock);
        activeLayer->image = std::move(image);
    }
    // The layer stores its text in a fixed array. Clearing it first removes the tail of a longer
    // earlier text, and leaving out the last unit keeps a terminating zero for the loops that read
    // it back.
    std::fill(std::begin(activeLayer->text), std::end(activeLayer->text), u'\0');
    std::copy_n(text.begin(), std::min<size_t>(text.size(), kTextLayerUnits - 1), activeLayer->text);
    if (document) document->changed = 1;
    Redraw();
    UpdateOverlay();
    // The input method's window opens below the text.
    if (view && view->window) {
        SPoint p;
        ImageToView(p, activeLayer->x, activeLayer->y + layout.height + 40);
        const SPoint w = view->PointToWindow(SPoint{view->canvasArea.left + p.x, view->canvasArea.top + p.y});
        view->window->OnFocusMoved(w.x, w.y);
    }
}

// Publishes the frame, the done handle and the caret as one new set of lines, or an empty set when
// there is no layer. Positions are worked out in image pixels and converted to view pixels, so it
// has to run after each change of text, caret or position.
void CTextTool::UpdateOverlay()
{
    OverlaySnapshot marks;
    if (!activeLayer || !attributes) {
        PublishOverlay(std::move(marks));
        return;
    }
    const int size = attributes->size;
    int lx, ly, w, h;
    {
        CriticalLock l(activeLayer->lock);
        lx = activeLayer->x;
        ly = activeLayer->y;
        w = activeLayer->image.width;
        h = activeLayer->image.height;
    }
    SPoint a, b;
    // The frame stands one text size away from the image on each side, the same margin OnMouseMove
    // uses to tell inside from outside.
    ImageToView(a, lx - size, ly - size);
    ImageToView(b, lx + w + size, ly + h + size);
    marks.lines.push_back({a.x, a.y, b.x, a.y, kFrameColour});
    marks.lines.push_back({b.x, a.y, b.x, b.y, kFrameColour});
    marks.lines.push_back({b.x, b.y, a.x, b.y, kFrameColour});
    marks.lines.push_back({a.x, b.y, a.x, a.y, kFrameColour});
    // Kept in view pixels, so the handle has the same screen size at any zoom; OnMouseMove tests
    // the unconverted pointer against it.
    handleBox = Rect(b.x - kHandleSide, b.y - kHandleSide, b.x, b.y);
    // The done handle: a framed tick.
    const Rect& hb = handleBox;
    marks.lines.push_back({hb.left, hb.top, hb.right, hb.top, kFrameColour});
    marks.lines.push_back({hb.right, hb.top, hb.right, hb.bottom, kFrameColour});
    marks.lines.push_back({hb.right, hb.bottom, hb.left, hb.bottom, kFrameColour});
    marks.lines.push_back({hb.left, hb.bottom, hb.left, hb.top, kFrameColour});
    marks.lines.push_back({hb.left + 3, hb.top + 8, hb.left + 7, hb.top + 12, 0xFF20C020});
    marks.lines.push_back({hb.left + 7, hb.top + 12, hb.left + 13, hb.top + 4, 0xFF20C020});
    // The caret: a block over the cluster at the caret, or after the text.
    Rect box(0, 0, size / 2, size);
    bool found = false;
    for (const TextGlyph& g : glyphs)
        if (caret >= g.start && caret < g.start + g.count) {
            // A cluster without width, as a line break may be, still gets a block half a text size
            // wide so that the caret stays visible.
            box = g.box;
            if (box.Width() <= 0) box = Rect(box.left, box.top, box.left + std::max(1, size / 2), box.bottom);
            found = true;
            break;
        }
    if (!found && !glyphs.empty()) {
        const TextGlyph& last = glyphs.back();
        if (last.printable) {
            // After a visible last letter the caret is a quarter of the text size wide and starts
            // at that letter's advance: for size 40, 10 pixels.
            box = Rect(last.box.left + last.advance, last.box.top, last.box.left + last.advance + std::max(1, size / 4),
                       last.box.bottom);
        } else {
            // After a trailing line break there is no glyph on the new line yet, so its top is
            // computed: with size 40 and spacing 20 it lies 40 * 20 / 100 = 8 pixels below the
            // break's box.
            const int t = last.box.bottom + size * attributes->lineSpacing / 100;
            box = Rect(0, t, std::max(1, size / 2), t + size);
        }
    }
    if (!found && glyphs.empty()) box = Rect(0, 0, std::max(1, size / 4), size);
    SPoint c0, c1;
    ImageToView(c0, lx + box.left, ly + box.top);
    ImageToView(c1, lx + box.right, ly + box.bottom);
    const int cw = std::max(1, c1.x - c0.x);
    // The block is built from one vertical line for each view pixel of its width. A caret wider
    // than 64 view pixels is left out, which bounds the number of lines at high zoom.
    if (cw <= 64)
        for (int x = 0; x < cw; ++x) marks.lines.push_back({c0.x + x, c0.y, c0.x + x, c1.y - 1, kCaretColour});
    PublishOverlay(std::move(marks));
}

// ------------------------------------------------------------ editing

void CTextTool::InsertText(std::u16string_view units, size_t limit)
{
    if (!activeLayer) return;
    std::u16string add;
    for (char16_t c : units) {
        if (text.size() + add.size() >= limit) break;
        add.push_back(c);
    }
    // A pair of surrogates is never cut by the limit.
    if (!add.empty() && add.back() >= 0xD800 && add.back() < 0xDC00) add.pop_back();
    if (add.empty()) return;
    text.insert(caret, add);
    caret += add.size();
    modified = 1;
    RenderTextLayer(false);
    LogText();
}

// Removes a whole cluster, so a letter made of several units is never split. With stops 0, 2 and
// 3, going back from 2 erases units 0 and 1, and going forward from 0 erases the same two.
void CTextTool::DeleteCluster(bool backward)
{
    if (!activeLayer) return;
    const std::vector<size_t> stops = CaretStops(glyphs, text.size());
    size_t from = caret, to = caret;
    if (backward) {
        if (caret == 0) return;
        // lower_bound finds the first stop at or after the caret, so the entry before it lies
        // strictly to the left, even if the caret itself is not on a stop.
        auto it = std::lower_bound(stops.begin(), stops.end(), caret);
        from = it == stops.begin() ? 0 : *(it - 1);
    } else {
        if (caret >= text.size()) return;
        auto it = std::upper_bound(stops.begin(), stops.end(), caret);
        to = it == stops.end() ? text.size() : *it;
    }
    text.erase(from, to - from);
    caret = from;
    modified = 1;
    RenderTextLayer(false);
    LogText();
}

void CTextTool::LogText()
{
    // The trace only: the window's own log keeps its lines for the session,
    // and a line a key would grow with the text.
    if (trace::On()) trace::Write(traceline::TextToolText(ToUtf8(text)));
}

void CTextTool::PasteText()
{
    std::u16string clip;
    if (!Clipboard().GetText(clip)) return;
    std::u16string units;
    for (char16_t c : clip)
        if (c >= 32 || c == 10) units.push_back(c);
    modified = 1;
    InsertText(units, kPastedLimit);
    if (CSEditPage* page = Page()) page->Log("text tool: pasted " + std::to_string(units.size()) + " units");
}

// Left and right go to the neighbouring cluster stop and stay put at the ends. Up and down keep
// the column and do nothing on the first or last line. The caller refreshes the overlay, since the
// text itself is unchanged.
void CTextTool::MoveCaret(uint32_t code)
{
    const std::vector<size_t> stops = CaretStops(glyphs, text.size());
    switch (code) {
    case 35: caret = text.size(); break;
    case 36: caret = 0; break;
    case 37: {
        auto it = std::lower_bound(stops.begin(), stops.end(), caret);
        if (it != stops.begin()) caret = *(it - 1);
        break;
    }
    case 39: {
        auto it = std::upper_bound(stops.begin(), stops.end(), caret);
        if (it != stops.end()) caret = *it;
        break;
    }
    case 38:
    case 40: {
        const int line = LineOfCaret(layout.lines, caret);
        const int target = line + (code == 38 ? -1 : 1);
        if (line < 0 || target < 0 || target >= int(layout.lines.size())) break;
        const TextLine& from = layout.lines[size_t(line)];
        const TextLine& to = layout.lines[size_t(target)];
        // The column in clusters.
        const auto begin = std::lower_bound(stops.begin(), stops.end(), from.unitStart);
        const auto at = std::lower_bound(stops.begin(), stops.end(), caret);
        const ptrdiff_t column = at - begin;
        auto t = std::lower_bound(stops.begin(), stops.end(), to.unitStart);
        // Steps along the target line by the same number of clusters but not past its end. From
        // column 3 to a line spanning units 5 to 7 with one-unit clusters, it goes 5, 6, 7 and
        // stops there.
        for (ptrdiff_t i = 0; i < column && t != stops.end() && *t < to.unitEnd; ++i) ++t;
        caret = t == stops.end() ? text.size() : std::min(*t, to.unitEnd);
        break;
    }
    default: break;
    }
}

// Turns an image point into a caret position: first the line is chosen by height, then the letter
// by x. A point below the text falls to the last line and one above it to the first.
void CTextTool::PlaceCaret(int x, int y)
{
    if (!activeLayer || layout.lines.empty()) return;
    x -= activeLayer->x;
    y -= activeLayer->y;
    size_t lineIndex = layout.lines.size() - 1;
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        const TextLine& line = layout.lines[i];
        const int top = line.first <= line.last && line.first < int(glyphs.size()) ? glyphs[size_t(line.first)].box.top : 0;
        int bottom = top + attributes->size;
        if (i + 1 < layout.lines.size()) {
            const TextLine& next = layout.lines[i + 1];
            // A line reaches down to the top of the next one, so a press in the gap between two
            // lines belongs to the upper line.
            if (next.first < int(glyphs.size())) bottom = glyphs[size_t(next.first)].box.top;
        }
        if (y <= 0 || (y >= top && y <= bottom)) {
            lineIndex = i;
            break;
        }
    }
    const TextLine& line = layout.lines[lineIndex];
    // The answer when no letter is hit: left of the layer gives the start of the line, anywhere
    // else its end.
    caret = x < 0 ? line.unitStart : line.unitEnd;
    for (int i = line.first; i <= line.last && i < int(glyphs.size()); ++i) {
        const TextGlyph& g = glyphs[size_t(i)];
        if (!g.printable) continue;
        // The hit range is shifted 5 pixels left, so a press near a letter's right edge lands
        // before the next letter. A box from 20 to 40 answers to x from 15 to 35.
        if (x >= g.box.left - 5 && x <= g.box.right - 5) {
            caret = g.start;
            break;
        }
    }
    UpdateOverlay();
}

// Ends the edit as one history step. modified and created are cleared at the start, so a
// Deactivate that follows neither asks about the text nor removes the layer.
void CTextTool::CommitText()
{
    modified = 0;
    const int wasCreated = created;
    created = 0;
    if (!activeLayer) return;
    CSEditPage* page = Page();
    const int index = ActiveLayerIndex();
    if (index < 0) {
        activeLayer = nullptr;
        attributes = nullptr;
        return;
    }
    if (attributes) WriteSettings(*attributes);
    if (!text.empty()) {
        if (page) {
            // A layer made in this session changed the layer list and needs a document step; for
            // an existing one a step for that layer is enough.
            page->history.AddStep(wasCreated ? kStepDocument : kStepLayer, index, u"hisText", 0, 0, nullptr, 0);
            page->RefreshHistoryPanel();
        }
    } else {
        // An emptied layer goes, with a step of its own so that the history
        // and the document agree.
        RemoveActiveLayer();
        // A new layer that ends up empty gets no step, because the history never recorded its
        // arrival.
        if (!wasCreated && page) {
            page->history.AddStep(kStepDocument, -1, u"hisText", 0, 0, nullptr, 0);
            page->RefreshHistoryPanel();
        }
    }
    backup.present = false;
    backup.image.Free();
}

// ------------------------------------------------------------ input

int CTextTool::OnButtonDown(int isLeft, int x, int y, uint32_t)
{
    ForgetGoneLayer();
    if (!isLeft) return 1;
    SPoint p;
    ViewToImage(p, x, y);
    if (!activeLayer) {
        CTextLayer* found = FindTextLayerAt(p.x, p.y);
        if (found && !RendersToItsImage(*found)) {
            // Its pixels were changed after its text was drawn: drawing the
            // text again would lose that.
            CSEditPage* page = Page();
            // Without a dialog service the answer is No, so pixels that differ from the text are
            // kept and a new layer is made instead.
            const int answer = page && page->services.ask ? page->services.ask(u"textChanged") : kEditAnswerNo;
            if (answer != kEditAnswerYes) found = nullptr;
        }
        if (found) {
            newLayer = 0;
            created = 0;
            activeLayer = found;
            BackupTextLayer();
            LoadGlyphsFromLayer();
            // A picked-up layer has already been redrawn by LoadGlyphsFromLayer, so it counts as
            // edited from the start and leaving the tool asks about it.
            modified = 1;
        } else {
            if (!CreateTextLayer(p.x, p.y)) return 1;
            newLayer = 1;
            created = 1;
        }
        const int index = ActiveLayerIndex();
        // Selects the layer by its current index, looked up again because inserting a layer shifts
        // the ones above it.
        if (index >= 0) document->SetActiveLayer(index);
        RefreshOptionsPanel();
        if (CSEditPage* page = Page())
            page->Log(std::string(created ? "text tool: new layer" : "text tool: picked up a layer") + ", size " +
                      std::to_string(attributes ? attributes->size : 0));
        // Typing goes to the view, which hands it to the tool.
        if (view && view->window) view->window->SetFocusSprite(view, 0);
        pointerPart = 0;
        UpdateOverlay();
        return 1;
    }
    switch (pointerPart) {
    case 0: PlaceCaret(p.x, p.y); break;
    case 1:
        if (!dragging) {
            dragging = 1;
            CaptureMouse();
            // The press point and the layer's position at that moment are the fixed references for
            // the whole drag.
            dragPress = p;
            CriticalLock l(activeLayer->lock);
            dragOrigin = SPoint{activeLayer->x, activeLayer->y};
        }
        break;
    case 2:
        CommitText();
        if (CSEditPage* page = Page()) {
            page->Log("text tool: committed by the done handle");
            page->DeselectTool();
        }
        break;
    default: break;
    }
    return 1;
}

int CTextTool::OnButtonUp(int, int, int, uint32_t)
{
    if (dragging) {
        dragging = 0;
        captured = 0;
        if (view && view->window) view->window->Captures().Release(view);
    }
    return 1;
}

// The mouse is already gone here, so only the drag flag is cleared; the layer stays where the last
// move put it.
void CTextTool::OnCaptureLost() { dragging = 0; }

int CTextTool::OnDoubleClick(int, int, int, uint32_t)
{
    ForgetGoneLayer();
    // The commit must come before DeselectTool, so that leaving the tool finds nothing pending.
    if (activeLayer) CommitText();
    if (CSEditPage* page = Page()) {
        page->Log("text tool: committed");
        page->DeselectTool();
    }
    return 1;
}

// Either drags the layer or works out what lies under the pointer, leaving the result in
// pointerPart for the next press and showing a matching cursor.
int CTextTool::OnMouseMove(int, int, int, int x, int y)
{
    ForgetGoneLayer();
    SPoint p;
    ViewToImage(p, x, y);
    if (dragging && activeLayer) {
        {
            CriticalLock l(activeLayer->lock);
            // Computed from the start of the drag and not added up move by move, so lost or uneven
            // moves cause no drift: origin 100, press at 250 and pointer at 262 give 112.
            activeLayer->x = dragOrigin.x + (p.x - dragPress.x);
            activeLayer->y = dragOrigin.y + (p.y - dragPress.y);
        }
        modified = 1;
        Redraw();
        UpdateOverlay();
        return 1;
    }
    CRenderWindow* window = view ? view->window : nullptr;
    if (!activeLayer || !attributes) {
        pointerPart = -1;
        if (window) window->Cursor().Show(CursorKind::IBeam);
        return 1;
    }
    // Tested before the frame, because the handle sits in the frame's lower right corner and would
    // otherwise count as inside. This test uses view pixels and the next one image pixels.
    if (x >= handleBox.left && x < handleBox.right && y >= handleBox.top && y < handleBox.bottom) {
        pointerPart = 2;
        if (window) window->Cursor().Show(CursorKind::Hand);
        return 1;
    }
    const int s = attributes->size;
    bool inside;
    {
        CriticalLock l(activeLayer->lock);
        inside = p.x >= activeLayer->x - s && p.y >= activeLayer->y - s &&
                 p.x < activeLayer->x + activeLayer->image.width + s && p.y < activeLayer->y + activeLayer->image.height + s;
    }
    pointerPart = inside ? 0 : 1;
    if (window) window->Cursor().Show(inside ? CursorKind::IBeam : CursorKind::SizeAll);
    return 1;
}

// A call with isKeyDown 0 brings a character to insert, while one with isKeyDown 1 brings a
// virtual key for editing. Units below 32 are ignored in the first case, so Enter and Backspace
// act only through the second.
int CTextTool::OnKey(uint32_t code, int isKeyDown)
{
    ForgetGoneLayer();
    if (!activeLayer) return code == 86 ? 0 : 1;
    if (!isKeyDown) {
        if (code >= 32) {
            const char16_t unit = char16_t(code);
            InsertText(std::u16string_view(&unit, 1), kTypedLimit);
        }
        return 1;
    }
    switch (code) {
    case 8: DeleteCluster(true); break;
    case 10:
    // The break goes in as the unit received, 10 or 13; the layout treats both through
    // IsTextBreak.
    case 13: {
        const char16_t unit = char16_t(code);
        InsertText(std::u16string_view(&unit, 1), kTypedLimit);
        break;
    }
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40: MoveCaret(code); UpdateOverlay(); break;
    case 45:
        // Shift+Insert pastes just as Ctrl+V does; Insert alone has no effect.
        if (ModifierDown(VK_SHIFT)) PasteText();
        break;
    case 46: DeleteCluster(false); break;
    case 86:
        // V without Ctrl returns 0, as it does when no layer is active; the letter itself comes in
        // through the character path above.
        if (!ModifierDown(VK_CONTROL)) return 0;
        PasteText();
        break;
    default: break;
    }
    return 1;
}

