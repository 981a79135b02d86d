#pragma once
// Interface languages: a language file is a "[StringTab]" text (UTF-16LE,
// the syntax of basic/resource.txt) in the program's "basic/Localize/"
// folder, named after its language ("Deutsch.txt").  At start the chosen
// file's texts replace those of the table key by key; the choice is kept in
// the settings store (Program\Language) and takes effect at the next start.
#include <functional>
#include <string>
#include <string_view>

class StringTable;
struct LanguageFileEntry;

constexpr int CMD_LANGUAGE_DEFAULT = 21500;
constexpr int CMD_LANGUAGE_FIRST = 21501;
constexpr int CMD_LANGUAGE_LAST = 21599;

// Reads the stored choice (user store, then the machine's), lists the
// language files and applies the chosen one.  1, or what ApplyLanguageFile
// returns.
int ApplySavedLanguage();
// Appends the language files found in <program folder>basic/Localize/ to
// AppData().languages, sorted by name so the menu order is stable.
void ListLanguageFiles();
// The listed language file of that name (case of A to Z ignored), or null.
const LanguageFileEntry* FindLanguageFile(std::u16string_view name);
// Applies a language file over the UI text table: 1 when parsed and applied,
// 0 when it does not parse (nothing changed).
int ApplyLanguageFile(std::u16string_view path);
// The same on any table (tests).
int ApplyLanguageFileTo(StringTable& table, std::u16string_view path);
// Stores a new choice (empty = the default texts) and tells the user through
// `show` ("restartTosee", or "unexpect" when the value did not stick).
// Returns what `show` returns.
using LanguageMessage = std::function<int(std::u16string_view key)>;
int ChangeLanguage(std::u16string_view name, const LanguageMessage& show);
