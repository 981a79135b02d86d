// The shown name of a batch record: the base name with its extension, a long
// base name cut with "..", whoever fills the record (the album or the batch
// dialog's own file chooser).
#include <gtest/gtest.h>

#include <string>

#include "core/metadata/BatchFileRecord.h"
#include "platform/system/WideString.h"

TEST(BatchFileRecord, TheShownNameIsTheBaseNameWithItsExtension)
{
    const std::string long38(38, 'a'), long39(39, 'b');
    struct Case {
        std::u16string path, shown;
    };
    const Case cases[] = {
        {u"/p/photo_01.jpg", u"photo_01.jpg"},
        {u"/p/IMG_7.CR2", u"IMG_7.CR2"},
        {u"/p/two.dots.png", u"two.dots.png"},
        {u"/p/noext", u"noext"},
        {u"/p/.hidden", u".hidden"},
        {u"/p/写真 旅行.jpeg", u"写真 旅行.jpeg"},
        {u"/p/" + FromUtf8(long38) + u".jpg", FromUtf8(long38) + u".jpg"},
        {u"/p/" + FromUtf8(long39) + u".jpg", FromUtf8(std::string(37, 'b')) + u"...jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(BatchFileRecord::DisplayNameOf(c.path)), ToUtf8(c.shown)) << ToUtf8(c.path);
        EXPECT_LE(BatchFileRecord::DisplayNameOf(c.path).size(), BatchFileRecord::kNameUnits);
    }
}
