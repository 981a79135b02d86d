/*
 * The out-of-line half of a writer that appends to its own buffer and of a reader that walks bytes
 * it does not own. Get, Bytes, View and Skip share one test against the bytes left; when it fails
 * they set failed_ and leave pos_ where it was. Seek refuses positions past n_, so n_ - pos_
 * cannot wrap.
 */
#include "platform/files/ByteStream.h"

void ByteWriter::FixedU16(std::u16string_view text, size_t units)
{
    if (units == 0) return;
    const size_t n = text.size() < units ? text.size() : units - 1;
    for (size_t i = 0; i < n; ++i) U16(text[i]);
    for (size_t i = n; i < units; ++i) U16(0);
}

void ByteWriter::PatchU32(size_t offset, uint32_t v)
{
    if (offset + 4 <= buf_.size()) StoreLE32(buf_.data() + offset, v);
}

uint64_t ByteReader::Get(int bytes)
{
    if (failed_ || n_ - pos_ < static_cast<size_t>(bytes)) {
        failed_ = true;
        return 0;
    }
    uint64_t v = 0;
    // The first byte is the lowest: 0x34 0x12 gives 0x1234.
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p_[pos_ + i]) << (8 * i);
    pos_ += bytes;
    return v;
}

bool ByteReader::Bytes(void* dest, size_t n)
{
    if (failed_ || n_ - pos_ < n) {
        failed_ = true;
        if (dest && n) std::memset(dest, 0, n);
        return false;
    }
    if (n) std::memcpy(dest, p_ + pos_, n);
    pos_ += n;
    return true;
}

std::span<const uint8_t> ByteReader::View(size_t n)
{
    if (failed_ || n_ - pos_ < n) {
        failed_ = true;
        return {};
    }
    std::span<const uint8_t> s(p_ + pos_, n);
    pos_ += n;
    return s;
}

bool ByteReader::Skip(size_t n)
{
    if (failed_ || n_ - pos_ < n) {
        failed_ = true;
        return false;
    }
    pos_ += n;
    return true;
}

bool ByteReader::Seek(size_t pos)
{
    if (pos > n_) {
        failed_ = true;
        return false;
    }
    pos_ = pos;
    return true;
}

std::u16string ByteReader::FixedU16(size_t units)
{
    std::u16string out;
    bool ended = false;
    // Reading goes on after the first zero so that the position ends behind the whole field.
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = static_cast<char16_t>(U16());
        if (failed_) return {};
        if (c == 0) ended = true;
        if (!ended) out.push_back(c);
    }
    return out;
}
