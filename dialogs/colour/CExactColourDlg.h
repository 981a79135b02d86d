#pragma once
// The exact-colour dialog behind the colour picker's button: red, green and
// blue as numbers from 0 to 255 (8-bit sRGB, digits only), a "#RRGGBB" field
// kept in step with them, a swatch of the colour, OK and Cancel.  A number
// outside 0..255 keeps the dialog open with a message.
//
// Owners set red, green and blue, Create(kTemplateId), DoModal, and on 1
// read them back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/pixels/Rect.h"
#include "ui/dialogs/CDialogSprite.h"

class CSEditSprite;

class CExactColourDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 246;
    static constexpr int kRedEdit = 1001;
    static constexpr int kGreenEdit = 1002;
    static constexpr int kBlueEdit = 1003;
    static constexpr int kHexEdit = 1004;
    static constexpr int kSwatchArea = 1005;  // a static: the swatch fills it

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int Draw(uint32_t tick) override;

    // "#RRGGBB" of three bytes.
    static std::u16string HexText(int red, int green, int blue);
    // The bytes of "#RRGGBB" or "RRGGBB" (any case); nothing for any other
    // text.
    static std::optional<uint32_t> ParseHex(std::u16string_view text);

    int red = 0;
    int green = 0;
    int blue = 0;
    Rect swatchRect;

private:
    CSEditSprite* Edit(int controlId);
    // A number field changed: the hex field follows when all three are
    // numbers in range.
    void NumbersChanged();
    // The hex field changed: the numbers follow when it reads as a colour.
    void HexChanged();
};
