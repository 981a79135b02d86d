#pragma once
// The layered project file (".bvoc"): a u32 count of photo metadata items,
// the document with its saved masks and selection (project form), then the
// metadata items up to the end of the file.
//
// The source path stored in a project names whatever its author chose, so
// a document read from one carries pathFromProject = 1: the stored path may
// be shown, but nothing is written to it without asking the user.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CBVDoc;

struct ProjectExtras {
    uint32_t metadataCount = 0;          // the count at the head of the file
    std::vector<uint8_t> metadataItems;  // the bytes after the document, as stored
};

// Writes a new file and renames it over `path`, so a failure leaves any
// previous version as it was.  0 when the document does not fit the
// project form (more than 255 layers or saved masks, sizes above 65,535,
// positions outside -32,768..32,767) or the file cannot be written.
int WriteProjectFile(const std::string& path, CBVDoc& doc, uint32_t metadataCount,
                     std::span<const uint8_t> metadataItems);

// Reads a project into doc.  0 for a missing, truncated or malformed file;
// the document is then empty.  extras may be null.
int ReadProjectFile(const std::string& path, CBVDoc* doc, ProjectExtras* extras);
// The same from bytes already in memory.
int ReadProjectBytes(std::span<const uint8_t> bytes, CBVDoc* doc, ProjectExtras* extras);

// The swap file of an inactive edit page: the document with its saved masks
// in the exact internal form (layer masks included), written to a file the
// caller created in the private temporary folder.  1 or 0; a failed read
// leaves the document empty.
int WriteDocumentSwapFile(const std::string& path, CBVDoc& doc);
int ReadDocumentSwapFile(const std::string& path, CBVDoc* doc);
