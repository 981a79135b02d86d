#pragma once
// Little-endian, field-by-field serialisation.  Every record the program
// writes to a file or a parameter block goes through these, never through a
// memcpy of a struct.  ByteReader checks every read against what is there:
// a read past the end fails, leaves the destination zeroed and makes the
// reader fail()ed for good, so a caller can read a whole record and test once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ByteWriter {
public:
    void U8(uint8_t v) { buf_.push_back(v); }
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    void U64(uint64_t v) { Put(v, 8); }
    void I16(int16_t v) { Put(static_cast<uint16_t>(v), 2); }
    void I32(int32_t v) { Put(static_cast<uint32_t>(v), 4); }
    void I64(int64_t v) { Put(static_cast<uint64_t>(v), 8); }
    void F32(float v) { uint32_t u; std::memcpy(&u, &v, 4); U32(u); }
    void F64(double v) { uint64_t u; std::memcpy(&u, &v, 8); U64(u); }
    void Bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        buf_.insert(buf_.end(), p, p + n);
    }
    void Bytes(std::span<const uint8_t> data) { Bytes(data.data(), data.size()); }
    void Zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
    // A fixed-length UTF-16 field of `units` units: the text (cut to units - 1)
    // and zero padding.
    void FixedU16(std::u16string_view text, size_t units);
    // Pointer slots of on-disk records are always written as zero.
    void PointerSlot(size_t bytes = 4) { Zeros(bytes); }

    // Overwrites an already written u32 (for sizes known only afterwards).
    void PatchU32(size_t offset, uint32_t v);

    size_t Size() const { return buf_.size(); }
    const std::vector<uint8_t>& Data() const { return buf_; }
    std::vector<uint8_t>& Data() { return buf_; }
    std::vector<uint8_t> Take() { return std::move(buf_); }

private:
    void Put(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> buf_;
};

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), n_(size) {}
    explicit ByteReader(std::span<const uint8_t> data) : ByteReader(data.data(), data.size()) {}

    uint8_t U8() { return static_cast<uint8_t>(Get(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Get(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Get(4)); }
    uint64_t U64() { return Get(8); }
    int16_t I16() { return static_cast<int16_t>(Get(2)); }
    int32_t I32() { return static_cast<int32_t>(Get(4)); }
    int64_t I64() { return static_cast<int64_t>(Get(8)); }
    float F32() { uint32_t u = U32(); float f; std::memcpy(&f, &u, 4); return f; }
    double F64() { uint64_t u = U64(); double d; std::memcpy(&d, &u, 8); return d; }
    // Copies n bytes; fails (and zero-fills dest) when fewer remain.
    bool Bytes(void* dest, size_t n);
    // A view of the next n bytes, or an empty span (and failure) when short.
    std::span<const uint8_t> View(size_t n);
    bool Skip(size_t n);
    // A fixed-length UTF-16 field; the result stops at the first zero and
    // never runs past the field, terminated or not.
    std::u16string FixedU16(size_t units);
    void PointerSlot(size_t bytes = 4) { Skip(bytes); }  // read and ignored

    bool Ok() const { return !failed_; }
    bool Failed() const { return failed_; }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return n_ - pos_; }
    size_t Size() const { return n_; }
    bool Seek(size_t pos);

private:
    uint64_t Get(int bytes);
    const uint8_t* p_ = nullptr;
    size_t n_ = 0;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Plain little-endian helpers for fixed offsets inside a block.
inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLE16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
inline void StoreLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
