#include "shell/window/StartArguments.h"

#include "core/edition/Edition.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

StartArguments StartArguments::Parse(const std::vector<std::u16string>& commandLine)
{
    StartArguments parsed;
    if (commandLine.empty() || commandLine[0].empty()) return parsed;
    const std::u16string& first = commandLine[0];
    // The rest of the line as one text: blanks between arguments belong to
    // the path, and a path in double quotes ends at its closing quote.
    auto rest = [&commandLine] {
        std::u16string text;
        for (size_t i = 1; i < commandLine.size(); ++i) {
            if (i > 1) text += u' ';
            text += commandLine[i];
        }
        const size_t start = text.find_first_not_of(u' ');
        if (start == std::u16string::npos) return std::u16string();
        text.erase(0, start);
        if (text[0] == u'"') {
            text.erase(0, 1);
            const size_t close = text.find(u'"');
            if (close != std::u16string::npos) text.resize(close);
        }
        return text;
    };
    if (first[0] == u'"') {
        parsed.pluginMode = 10;
        parsed.taken = 1;
        return parsed;
    }
    // An edition that opens no files from the command line keeps the album.
    const bool opensFiles = CurrentEdition().OpensFilesFromCommandLine();
    if (first == u"o") {
        if (!opensFiles) return parsed;
        parsed.argumentPath = rest();
        if (parsed.argumentPath.empty()) return parsed;
        parsed.openAtStart.push_back(FromUtf8(fsys::AbsolutePath(ToUtf8(parsed.argumentPath))));
        parsed.taken = 1;
        return parsed;
    }
    if (first.size() == 2 && first[0] == u'i') {
        if (first[1] < u'0' || first[1] > u'4') return parsed;
        parsed.pluginMode = first[1] - u'0' + 1;
        parsed.argumentPath = rest();
        parsed.taken = 1;
        return parsed;
    }
    // File managers hand over bare paths: each is opened as "o PATH" would.
    if (!opensFiles) return parsed;
    for (const std::u16string& arg : commandLine)
        if (!arg.empty()) parsed.openAtStart.push_back(FromUtf8(fsys::AbsolutePath(ToUtf8(arg))));
    if (!parsed.openAtStart.empty()) parsed.argumentPath = parsed.openAtStart.front();
    parsed.taken = parsed.openAtStart.empty() ? 0 : 1;
    return parsed;
}
