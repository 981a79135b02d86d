/*
 * Finds translation files, remembers the chosen language and lays its texts over the interface's
 * string table. ApplySavedLanguage reads the stored name, fills the shared language list from the
 * folder, then applies the entry whose name matches. ChangeLanguage only stores a new name and
 * reports the outcome through a callback; it leaves the string table as it is.
 */
#include "shell/window/LanguageFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"
#include "ui/text/TextFormat.h"

namespace {

constexpr size_t kNameUnits = 256;

std::u16string_view Field(const char16_t* field, size_t units)
{
    // A field filled to its end has no terminator, so the length is bounded. The view points into
    // the field and must not outlive it.
    return {field, BoundedLength(field, units)};
}

std::string LocalizeFolder()
{
    ApplicationData& d = AppData();
    std::u16string program(Field(d.programFolder, kPathUnits));
    if (program.empty()) program = UIResource().ProgramFolder();
    if (!program.empty() && program.back() != u'/') program += u'/';
    return ToUtf8(program) + "basic/Localize/";
}

}  // namespace

void ListLanguageFiles()
{
    const std::string folder = LocalizeFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<LanguageFileEntry> found;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // The ending is matched case-sensitively and something must precede it: "French.txt" gives
        // the name "French", while ".txt" and "French.TXT" are passed over.
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
        const std::string path = folder + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        LanguageFileEntry entry;
        CopyStringTruncated(entry.path, 512, std::u16string_view(FromUtf8(path)));
        CopyStringTruncated(entry.name, kNameUnits, std::u16string_view(FromUtf8(name.substr(0, name.size() - 4))));
        found.push_back(entry);
    }
    ::closedir(dir);
    // readdir promises no order; sorting keeps the list, and so the first match FindLanguageFile
    // returns, the same from run to run.
    std::sort(found.begin(), found.end(), [](const LanguageFileEntry& a, const LanguageFileEntry& b) {
        return Field(a.name, kNameUnits) < Field(b.name, kNameUnits);
    });
    auto& list = AppData().languages;
    list.insert(list.end(), found.begin(), found.end());
}

int ApplyLanguageFileTo(StringTable& table, std::u16string_view path)
{
    StringTable language;
    if (!language.ParseStringTab(path)) {
        ClearTextTable(language);
        return 0;
    }
    language.Sort();
    // Keys are copied first and their values replaced afterwards, so the table does not change
    // while the loop still holds a reference to an entry.
    std::vector<std::u16string> keys;
    for (size_t i = 0; i < table.Size(); ++i) {
        const StringEntry& e = table.Entry(i);
        // A translated format must take the same arguments as ours; one that
        // does not (a stray %s or %n, a missing number) keeps the English text.
        if (!e.key.empty() && language.Contains(e.key) && SameFormatSignature(e.value, language.Text(e.key)))
            keys.push_back(e.key);
    }
    for (const std::u16string& key : keys) table.ReplaceValue(key, language.Text(key));
    ClearTextTable(language);
    return 1;
}

int ApplyLanguageFile(std::u16string_view path)
{
    return ApplyLanguageFileTo(UIResource().Table(), path);
}

const LanguageFileEntry* FindLanguageFile(std::u16string_view name)
{
    for (const LanguageFileEntry& entry : AppData().languages)
        if (EqualsIgnoreAsciiCase(Field(entry.name, kNameUnits), name)) return &entry;
    return nullptr;
}

int ApplySavedLanguage()
{
    ApplicationData& d = AppData();
    if (!ReadRegistryString(u"Program", u"Language", u"", d.currentLanguage, kNameUnits, 1))
        ReadRegistryString(u"Program", u"Language", u"", d.currentLanguage, kNameUnits, 0);
    ListLanguageFiles();
    const std::u16string_view wanted = Field(d.currentLanguage, kNameUnits);
    if (wanted.empty()) return 1;
    if (const LanguageFileEntry* entry = FindLanguageFile(wanted)) return ApplyLanguageFile(Field(entry->path, 512));
    // The view searched for points into this field, so it is cleared only after the search. The
    // stored setting is not touched, so the language applies again once its file is back.
    d.currentLanguage[0] = 0;
    return 1;
}

int ChangeLanguage(std::u16string_view name, const LanguageMessage& show)
{
    ApplicationData& d = AppData();
    CopyStringTruncated(d.currentLanguage, kNameUnits, name);
    const std::u16string stored(Field(d.currentLanguage, kNameUnits));
    // This key stands unless the name was written and also reads back equal, ignoring ASCII case.
    const char16_t* key = u"unexpect";
    if (WriteRegistryString(u"Program", u"Language", stored)) {
        char16_t back[kNameUnits] = {};
        if (ReadRegistryString(u"Program", u"Language", nullptr, back, kNameUnits, 1) &&
            EqualsIgnoreAsciiCase(Field(back, kNameUnits), stored))
            key = u"restartTosee";
    }
    return show ? show(key) : 0;
}
