// The checked formatter with a hostile format and every kind of argument.
#include "FuzzSupport.h"
#include "ui/text/TextFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string format = fuzzsupport::Units(data, size);
    FormatText(format, {42, u"text", 2.5, -7LL});
    FormatText(format, {});
    FormatMatches(format, {1, u"x"});
    const size_t half = format.size() / 2;
    SameFormatSignature(std::u16string_view(format).substr(0, half), std::u16string_view(format).substr(half));
    return 0;
}
