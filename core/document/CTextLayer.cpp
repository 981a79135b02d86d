#include "core/document/CTextLayer.h"

#include <algorithm>
#include <cmath>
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
    if (size < 1) size = 1;
    if (size > kMaxTextSize) size = kMaxTextSize;
    if (lineSpacing < -10) lineSpacing = -10;
    if (lineSpacing > 70) lineSpacing = 70;
    if (alignment > 2) alignment = 0;
}

int32_t TextAttributes::LargestSizeFor(size_t units)
{
    const int64_t n = std::max<int64_t>(int64_t(std::min<size_t>(units, kTextLayerUnits)), 1);
    return int32_t(std::min<int64_t>(kMaxTextSize, int64_t(std::sqrt(double(kTextAreaBudget / n)))));
}

size_t TextAttributes::LargestTextFor(int32_t size)
{
    const int64_t s = std::max<int64_t>(size, 1);
    return size_t(std::min<int64_t>(kTextLayerUnits - 1, kTextAreaBudget / (s * s)));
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
    if (units.size() != kTextLayerUnits * 2 || !attributes.Read(in)) {
        Clear();
        return 0;
    }
    for (int i = 0; i < kTextLayerUnits; ++i) text[i] = static_cast<char16_t>(LoadLE16(units.data() + i * 2));
    text[kTextLayerUnits - 1] = 0;  // the text always ends inside its field
    attributes.MakeSane();
    // A long text comes at a size it can be drawn at.
    size_t length = 0;
    while (length < kTextLayerUnits && text[length]) ++length;
    attributes.size = std::min(attributes.size, TextAttributes::LargestSizeFor(length));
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
