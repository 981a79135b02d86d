#pragma once
// The program's clipboard formats on top of the system clipboard
// (platform/clipboard/Clipboard.h): text, the DIB form of a picture and the file list
// with its copy-or-move mark.  Call from the UI thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard/Clipboard.h"
#include "platform/files/FileOperations.h"

class PixelBuffer8;
class PixelBuffer16;

// Format ids.
constexpr unsigned CF_TEXT = 1;          // UTF-8 text and a zero
constexpr unsigned CF_DIB = 8;           // info header + 32-bit rows, bottom row first
constexpr unsigned CF_UNICODETEXT = 13;  // UTF-16 text and a zero
constexpr unsigned CF_HDROP = 15;        // DROPFILES header + UTF-16 names, double zero
constexpr unsigned CF_PREFERREDDROPEFFECT = 0xC101;  // one 32-bit value: 1 copy, 2 move
constexpr uint32_t DROPEFFECT_COPY = 1;
constexpr uint32_t DROPEFFECT_MOVE = 2;
constexpr size_t kDropFilesHeaderSize = 20;

// The id of a named format ("Preferred DropEffect"); 0 for an unknown name.
unsigned RegisterClipboardFormat(std::u16string_view name);

// The byte size of the format's data, 0 when it is not on the clipboard or
// cannot be had (at most INT32_MAX: enough to enable a paste command).
int GetClipboardDataSize(unsigned format);
// A copy of the format's data; false (out empty) when it is not there.
bool CopyClipboardData(unsigned format, std::vector<uint8_t>& out);
// The same as a new block the caller frees with delete[]; null when absent.
uint8_t* CopyClipboardData(unsigned format, size_t* size);
// Puts data of a format on the clipboard (what it holds is read and
// checked first); 1, or 0 when malformed or the clipboard was not taken.
int SetClipboardBytes(unsigned format, const void* data, size_t count);

// Puts the picture on the clipboard; 0 when it is empty or too large for
// the 32-bit size fields of its DIB form.
int SetClipboardImage(const PixelBuffer8& image);
// The picture itself handed to the clipboard (no copy of its pixels is
// made; `image` is left empty): the clipboard shares it, unchanged, until
// the next copy.  No format for other programs is made here: each is made
// when one asks.  0 as SetClipboardImage refuses.
int OfferClipboardImage(PixelBuffer8&& image);
// Reads the clipboard's picture into `out`; 1 or 0.
int GetClipboardImage(PixelBuffer8& out);
// The clipboard's picture as a 16-bit working image (taken as sRGB; the
// program's own picture straight from its pixels, any other decoded):
// kClipboardImageRead when `out` holds it, kClipboardNoImage when the
// clipboard holds no picture, kClipboardImageUnsupported when it holds a
// bitmap of a kind that is not read (palette or 16-bit rows).
enum : int { kClipboardImageUnsupported = -1, kClipboardNoImage = 0, kClipboardImageRead = 1 };
int ReadClipboardImage(PixelBuffer16& out);

// Puts a file list on the clipboard: `list` holds `length` UTF-16 units,
// names each ended by a zero (nothing is read past `length`).  copy 1 =
// copy, 0 = cut (the paste moves the files).  1, or 0 when the list holds
// no absolute path or the clipboard was not taken.
int SetClipboardFiles(const char16_t* list, size_t length, int copy);
int SetClipboardFiles(const std::vector<std::string>& paths, int copy);
// Copies or moves the clipboard's files into the folder `destination`,
// asking before any file is replaced.  When everything went (or was
// skipped on the user's answer) the clipboard is emptied, so a list is
// pasted once; after a failure or a cancel it stays for another try.
// 1 on success, 0 when there was nothing to paste or something failed.
int PasteClipboardFiles(const std::u16string& destination, const fileops::OverwriteQuestion& ask,
                        fileops::BatchResult* result = nullptr);

// The DROPFILES block of a file list (wide names).
std::vector<uint8_t> MakeDropFiles(const std::vector<std::string>& paths);
// Reads a DROPFILES block from anywhere: the offset, the wide flag and the
// end of the list are checked against the block; names that are not
// absolute are skipped.  false when no name is found.
bool ParseDropFiles(std::span<const uint8_t> block, std::vector<std::string>& paths);
