#pragma once
// The text of a failed save: the file's name and why it could not be
// written, for a message box with the error icon.
#include <string>
#include <string_view>

// "photo.jpg could not be saved: the file is read-only." for the errno of
// the failure (0 when unknown; fsys::LastWriteError gives the latest).  The
// reason comes from the error, refined by a look at the path: a target
// without write permission is read-only, a missing folder is named as such,
// a name with a control character or longer than the file system allows is
// not a valid name.
std::u16string SaveFailureText(std::u16string_view path, int error);

// "The settings file jpgsave.set could not be saved: <reason>. ..." for a
// settings file (presets, paper sizes, ratios) whose write failed; path may
// be empty when the settings folder could not be had (fileName is named).
std::u16string SettingsNotSavedText(std::u16string_view path, std::u16string_view fileName, int error);

// The text key of the reason alone ("whyreadonly", "whydiskfull", ...).
std::u16string_view SaveFailureReasonKey(std::u16string_view path, int error);
