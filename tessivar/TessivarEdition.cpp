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

bool TessivarEdition::OffersCommand(int command) const
{
    // The album's photo commands: batch (103), tags (113), batch print (131),
    // the editor's start modes 1 and 2 (132, 133) and the multi-shot merges
    // (2001 to 2003).
    static constexpr int kLeftOut[] = {103, 113, 131, 132, 133, 2001, 2002, 2003};
    for (const int c : kLeftOut)
        if (c == command) return false;
    return true;
}

const ImageEnlarger* TessivarEdition::Enlarger() const { return &TessivarImageEnlarger(); }
