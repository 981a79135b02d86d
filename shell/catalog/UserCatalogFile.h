#pragma once
// "UserSearchTree.db": the user catalogues, the children of the catalogue
// root, each as one record followed directly by the records of its
// descendants (depth first), until the end of the file; no header,
// little-endian:
//
//   0     u16 size: the bytes that follow up to and including the child
//         count; written as 4,082 (64 + 4,016 + 2)
//   2     name, 32 UTF-16 units with terminator (31 units or more are
//         written as the first 29 and "..")
//   66    the SearchCriteria block, size - 66 bytes (a shorter block reads
//         with the rest empty; more than 4,016 bytes are passed over)
//   size  u16 child count
//
// A reader refuses a size below 66 or above 4,096 and a nesting deeper than
// kCatalogDepthLimit; reading ends at the first record that cannot be read,
// keeping what was read before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSearchNode;

constexpr size_t kCatalogNameUnits = 32;
constexpr uint16_t kCatalogRecordSize = 4082;
constexpr size_t kCatalogMinRecordSize = 66;
constexpr size_t kCatalogMaxRecordSize = 4096;
constexpr int kCatalogDepthLimit = 64;

// The name as it is stored: a name of 31 units or more becomes its first 29
// units and "..".
std::u16string StoredCatalogName(std::u16string_view name);

// The records of the root's children and their descendants.
std::vector<uint8_t> WriteCatalogRecords(const CSearchNode& root);
// Appends the catalogues read from `data` to `root` (each with the
// criteria and container flags).  Returns the number of top-level catalogues
// read; `damaged`
// (optional) tells whether reading stopped at a record that could not be
// read.
int ReadCatalogRecords(const uint8_t* data, size_t size, CSearchNode& root, bool* damaged = nullptr);

// Writes the file through a new file renamed over the old one: 1, or 0 with
// the old file untouched.
int SaveCatalogFile(const std::string& path, const CSearchNode& root);
// Reads the file into the root: -1 when there is no file, else the number of
// catalogues read.
int LoadCatalogFile(const std::string& path, CSearchNode& root);
