#include "tessivar/TessivarEdition.h"

#include <cstdio>

#include "tessivar/TessivarEnlarger.h"
#include "platform/system/WideString.h"

std::u16string TessivarEdition::AboutVersion() const
{
    // The about line's number, printed as "%g" prints it.
    char text[32];
    std::snprintf(text, sizeof text, "%g", 2.6);
    return FromUtf8(text);
}

CommandOffer TessivarEdition::OffersCommand(int command) const
{
    // The album's photo commands: batch (103), tags (113), batch print (131),
    // the editor's start modes 1 and 2 (132, 133) and the multi-shot merges
    // (2001 to 2003).  The editor's: the wizard command (the wizard that opens
    // with a photo stays), single print, apply to others, smart erase in the
    // selection, selection to mask, anti-shake, deblur and layer from a file.
    static constexpr int kLeftOut[] = {103,   113,   131,   132,   133,   2001,  2002,  2003,
                                       18001, 20002, 22003, 16005, 16010, 13020, 13021, 23012};
    // Shown greyed: the editor's tools and dialogs the full program adds.
    static constexpr int kDisabled[] = {10007, 10008, 10011, 10012, 11000, 11003, 11005, 11006, 11008,
                                        12002, 12003, 12004, 12005, 12006, 12007, 12008, 13001, 13002,
                                        13003, 13005, 13006, 13008, 13009, 13010, 13011, 13012, 13014,
                                        13015, 13016, 13017, 13018, 13019};
    for (const int c : kLeftOut)
        if (c == command) return CommandOffer::LeftOut;
    for (const int c : kDisabled)
        if (c == command) return CommandOffer::Disabled;
    return CommandOffer::Offered;
}

const ImageEnlarger* TessivarEdition::Enlarger() const { return &TessivarImageEnlarger(); }
