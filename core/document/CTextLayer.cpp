/*
 * Stores a text layer's editable text and attributes behind the ordinary layer record and bounds
 * them on the way back in. Serialize lets the base class handle its own record first, then moves
 * the text field and the attribute record, in the same order both ways. Loaded attributes pass
 * through MakeSane, while CopyFrom takes values over unchanged.
 */
#include "core/document/CTextLayer.h"

#include <algorithm>
#include <cstring>

#include "core/document/DocArchive.h"
#include "platform/files/ByteStream.h"

void TextAttributes::Write(ByteWriter& out) const
{
    for (char16_t c : face) out.U16(c);
    out.I32(size);
    out.U8(bold);
    out.U8(italic);
    out.U8(underline);
    out.U8(alignment);
    for (uint16_t c : color) out.U16(c);
    out.I32(lineSpacing);
    out.U8(antialias);
    out.Bytes(reserved1, sizeof reserved1);
    out.I32(charset);
    out.Bytes(extra, sizeof extra);
    out.Bytes(reserved2, sizeof reserved2);
}

bool TextAttributes::Read(ByteReader& in)
{
    // Taking all 224 bytes at once settles a short record before any field is parsed; the fields
    // fill a local copy, so that failure leaves this object as it was.
    std::span<const uint8_t> b = in.View(kTextAttributesBytes);
    if (b.size() != kTextAttributesBytes) return false;
    ByteReader r(b);
    TextAttributes a;
    for (char16_t& c : a.face) c = static_cast<char16_t>(r.U16());
    a.size = r.I32();
    a.bold = r.U8();
    a.italic = r.U8();
    a.underline = r.U8();
    a.alignment = r.U8();
    for (uint16_t& c : a.color) c = r.U16();
    a.lineSpacing = r.I32();
    a.antialias = r.U8();
    r.Bytes(a.reserved1, sizeof a.reserved1);
    a.charset = r.I32();
    r.Bytes(a.extra, sizeof a.extra);
    r.Bytes(a.reserved2, sizeof a.reserved2);
    *this = a;
    return r.Ok();
}

void TextAttributes::MakeSane()
{
    face[63] = 0;
    size = ClampSize(size);
    if (lineSpacing < -10) lineSpacing = -10;
    if (lineSpacing > 70) lineSpacing = 70;
    if (alignment > 2) alignment = 0;
}

int32_t TextAttributes::ClampSize(int64_t value)
{
    // The 64-bit parameter lets a wider result be clamped before it is narrowed: 300 gives 256,
    // and 0 or a negative number gives 1.
    return int32_t(std::clamp<int64_t>(value, kMinTextSize, kMaxTextSize));
}

CTextLayer::CTextLayer() { type |= kLayerTypeText; }

int CTextLayer::Serialize(DocArchive& file)
{
    if (!CBVLayer::Serialize(file)) return 0;
    if (!file.IsLoading()) {
        ByteWriter& out = file.Out();
        for (char16_t c : text) out.U16(c);
        attributes.Write(out);
        return 1;
    }
    ByteReader& in = file.In();
    std::span<const uint8_t> units = in.View(kTextLayerUnits * 2);
    // Text is assigned only after both parts were read, so a truncated record leaves the old text
    // and attributes; Clear then drops the pixels the base class has already loaded.
    if (units.size() != kTextLayerUnits * 2 || !attributes.Read(in)) {
        Clear();
        return 0;
    }
    for (int i = 0; i < kTextLayerUnits; ++i) text[i] = static_cast<char16_t>(LoadLE16(units.data() + i * 2));
    text[kTextLayerUnits - 1] = 0;  // the text always ends inside its field
    // A size out of range reads as the nearest size in range; the layer
    // keeps the pixels it was stored with, so the text tool asks before it
    // draws such a layer anew (CTextTool::RendersToItsImage).
    attributes.MakeSane();
    return 1;
}

int CTextLayer::CopyFrom(const CBVLayer& other)
{
    if (!CBVLayer::CopyFrom(other)) return 0;
    if (const auto* t = dynamic_cast<const CTextLayer*>(&other)) {
        std::memcpy(text, t->text, sizeof text);
        attributes = t->attributes;
    }
    return 1;
}
