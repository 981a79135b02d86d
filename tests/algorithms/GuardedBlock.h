#pragma once
// A copy of some bytes that ends exactly at an unreadable page, so that a
// reader going one byte past them (or a writer, through Data) crashes the
// test instead of passing.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

class GuardedBlock {
public:
    explicit GuardedBlock(std::span<const uint8_t> bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (bytes.size() + page - 1) / page + 1;
        size_ = (dataPages + 1) * page;
        void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(m);
        uint8_t* guard = base_ + dataPages * page;
        mprotect(guard, page, PROT_NONE);
        data_ = guard - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
        length_ = bytes.size();
    }
    ~GuardedBlock()
    {
        if (base_) munmap(base_, size_);
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    bool Ok() const { return base_ != nullptr; }
    std::span<const uint8_t> Bytes() const { return {data_, length_}; }
    uint8_t* Data() { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t length_ = 0;
};
