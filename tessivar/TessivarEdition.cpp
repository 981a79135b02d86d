#include "tessivar/TessivarEdition.h"

#include <cstdio>

#include "tessivar/TessivarEnlarger.h"
#include "platform/WideString.h"

std::u16string TessivarEdition::AboutVersion() const
{
    // The about line's number, printed as "%g" prints it.
    char text[32];
    std::snprintf(text, sizeof text, "%g", 2.6);
    return FromUtf8(text);
}

const ImageEnlarger* TessivarEdition::Enlarger() const { return &TessivarImageEnlarger(); }
