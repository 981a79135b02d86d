#pragma once
// A regular file mapped read-only into memory, for reading large files of
// our own without copying them.  The file must not change while mapped:
// use it only for files in the private temporary folder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole file (never through a link; regular files only, at most
    // maxBytes).  An empty file maps to no bytes.  false on failure.
    bool Open(const std::string& path, uint64_t maxBytes);
    std::span<const uint8_t> Bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};
