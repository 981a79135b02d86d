/*
 * Maps a file once per object and unmaps it in the destructor, so spans from Bytes() must not
 * outlive the object.
 */
#include "platform/files/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MappedFile::~MappedFile()
{
    if (mapped_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::Open(const std::string& path, uint64_t maxBytes)
{
    // A second Open would lose the address of the first mapping.
    if (mapped_) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return false;
    }
    // mmap refuses a length of zero; mapped_ stays false, so the destructor has nothing to unmap.
    if (st.st_size == 0) {
        ::close(fd);
        return true;
    }
    // The mapping stays valid after the descriptor is closed.
    void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<const uint8_t*>(p);
    size_ = size_t(st.st_size);
    mapped_ = true;
    return true;
}
