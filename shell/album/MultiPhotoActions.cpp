#include "shell/album/MultiPhotoActions.h"

#include "ui/text/TextFormat.h"

size_t NoiseReferenceIndex(size_t count) { return count / 2; }

size_t HdrReferenceIndex(const std::vector<int>& l)
{
    if (l.size() == 2) return l[0] < l[1] ? 0 : 1;
    if (l.size() != 3) return 0;
    // The median: the one neither below both others nor above both.
    for (size_t i = 0; i < 3; ++i) {
        const int a = l[(i + 1) % 3], b = l[(i + 2) % 3];
        if ((l[i] >= a && l[i] <= b) || (l[i] <= a && l[i] >= b)) return i;
    }
    return 1;
}

std::u16string MergedPhotoPath(std::u16string_view shotPath, std::u16string_view mergeText)
{
    const size_t slash = shotPath.rfind(u'/');
    const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const std::u16string_view folder = shotPath.substr(0, nameStart);
    std::u16string_view name = shotPath.substr(nameStart);
    const size_t dot = name.rfind(u'.');
    // A leading dot names a hidden file, not an extension.
    const bool hasExtension = dot != std::u16string_view::npos && dot > 0;
    const std::u16string_view stem = hasExtension ? name.substr(0, dot) : name;
    const std::u16string_view extension = hasExtension ? name.substr(dot) : std::u16string_view();
    // Drive, folder, name, merge text, extension (no drives here).
    return FormatText(u"%s%s%s(%s)%s", {u"", folder, stem, mergeText, extension});
}
