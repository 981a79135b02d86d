/*
 * Turns the errno of a failed write and the target path into a message for the user.
 * SaveFailureReasonKey picks the text key of the reason; the two text functions look that key up
 * and put file name and reason into a format. The tests run from the name to the file on disk, the
 * error and the folder, and the first that fits decides.
 */
#include "ui/text/SaveFailureText.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>

#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/TextFormat.h"

std::u16string_view SaveFailureReasonKey(std::u16string_view path, int error)
{
    const std::string p = ToUtf8(path);
    const std::string name = fsys::FileNameOf(p);
    bool badName = name.empty() || name == "." || name == ".." || name.size() > NAME_MAX;
    for (char16_t c : path) badName = badName || c < 0x20 || c == 0x7F;
    if (badName || error == ENAMETOOLONG || error == EILSEQ) return u"whyinvalidname";
    struct stat st;
    // Tested before the error codes: opening a file with no write bit typically gives EACCES,
    // which would otherwise read as whynopermission.
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return u"whyreadonly";
    switch (error) {
    case EROFS: return u"whyreadonlydisk";
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return u"whydiskfull";
    case EACCES:
    case EPERM: return u"whynopermission";
    case ENOENT:
    case ENOTDIR: return u"whynofolder";
    default: break;
    }
    const std::string folder = fsys::DirectoryOf(p);
    if (!folder.empty() && !fsys::IsDirectory(folder)) return u"whynofolder";
    return error == EIO ? u"whydiskerror" : u"whyunknown";
}

std::u16string SettingsNotSavedText(std::u16string_view path, std::u16string_view fileName, int error)
{
    // An empty path would count as an invalid name below, so it is answered here.
    const std::u16string reason(UIText(path.empty() ? std::u16string_view(u"whynofolder")
                                                    : SaveFailureReasonKey(path, error)));
    return FormatUIText(u"settingsnotsaved", {FormatArg(fileName), FormatArg(reason)});
}

std::u16string SaveFailureText(std::u16string_view path, int error)
{
    std::u16string name = FromUtf8(fsys::FileNameOf(ToUtf8(path)));
    if (name.empty()) name = std::u16string(path);
    const std::u16string reason(UIText(SaveFailureReasonKey(path, error)));
    return FormatUIText(u"savefailedwhy", {FormatArg(name), FormatArg(reason)});
}
