#pragma once
// The one reader and writer of stored parameter blocks.
//
// A parameter struct describes its stored form once, field by field:
//
//     struct BlurParams {
//         static constexpr bool kLengthPrefixed = false;
//         double sigma = 0.8;
//         template <class V> void Fields(V& v) { v.Field(sigma); }
//     };
//
// A length-prefixed struct starts with `v.Length(length); v.Spare(2);`.
// Pointer slots are `v.Pointer()`: written as four zero bytes and never read
// (the in-memory pointer is a member the visitor does not see).
//
// Reading takes min(stored length, own size, bytes available) bytes: a short
// block fills the leading whole fields and the defaults stay in the rest; a
// long one is cut at the struct's size; a block shorter than its own length
// field is read only as far as it goes.  The length field then holds the
// struct's own size.  Nothing is ever read from past the given bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace paramblock {

inline constexpr size_t kPointerSlotBytes = 4;

// Counts the bytes of the stored form.
class SizeCounter {
public:
    template <class T> void Field(T&) { size_ += StoredSize<T>(); }
    void Length(uint16_t&) { size_ += 2; }
    void Spare(size_t n) { size_ += n; }
    void Pointer() { size_ += kPointerSlotBytes; }
    size_t Size() const { return size_; }

    template <class T> static constexpr size_t StoredSize()
    {
        if constexpr (std::is_arithmetic_v<T>) {
            return sizeof(T);
        } else {
            return std::tuple_size_v<T> * StoredSize<typename T::value_type>();
        }
    }

private:
    size_t size_ = 0;
};

// Reads fields that lie wholly inside the first `limit` bytes.
class FieldReader {
public:
    FieldReader(const uint8_t* data, size_t limit, uint16_t ownSize)
        : p_(data), limit_(limit), own_(ownSize) {}

    template <class T> void Field(T& f)
    {
        if constexpr (std::is_arithmetic_v<T>) {
            if (pos_ + sizeof(T) <= limit_) f = Load<T>(p_ + pos_);
            pos_ += sizeof(T);
        } else {
            for (auto& e : f) Field(e);
        }
    }
    void Length(uint16_t& f) { f = own_; pos_ += 2; }
    void Spare(size_t n) { pos_ += n; }
    void Pointer() { pos_ += kPointerSlotBytes; }

    template <class T> static T Load(const uint8_t* p)
    {
        using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                  std::conditional_t<sizeof(T) == 2, uint16_t,
                  std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        U u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | (static_cast<U>(p[i]) << (8 * i)));
        T t;
        std::memcpy(&t, &u, sizeof(T));
        return t;
    }

private:
    const uint8_t* p_;
    size_t limit_;
    uint16_t own_;
    size_t pos_ = 0;
};

// Writes every field, little-endian; pointer slots and spare bytes as zero.
class FieldWriter {
public:
    explicit FieldWriter(uint16_t ownSize) : own_(ownSize) {}
    template <class T> void Field(const T& f)
    {
        if constexpr (std::is_arithmetic_v<T>) {
            using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                      std::conditional_t<sizeof(T) == 2, uint16_t,
                      std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
            U u;
            std::memcpy(&u, &f, sizeof(T));
            for (size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<uint8_t>(u >> (8 * i)));
        } else {
            for (const auto& e : f) Field(e);
        }
    }
    void Length(const uint16_t&) { Field(own_); }
    void Spare(size_t n) { out_.insert(out_.end(), n, 0); }
    void Pointer() { Spare(kPointerSlotBytes); }
    std::vector<uint8_t> Take() { return std::move(out_); }

private:
    uint16_t own_;
    std::vector<uint8_t> out_;
};

}  // namespace paramblock

// Bytes of P's stored form.
template <class P> size_t ParamBlockSize()
{
    P p{};
    paramblock::SizeCounter c;
    p.Fields(c);
    return c.Size();
}

// Bytes a stored block of P may supply, before any are read.
template <class P> size_t ParamBlockTake(std::span<const uint8_t> stored)
{
    const size_t own = ParamBlockSize<P>();
    size_t take = std::min(own, stored.size());
    if constexpr (P::kLengthPrefixed) {
        const size_t storedLen = stored.size() >= 2 ? (stored[0] | (stored[1] << 8)) : 0;
        take = std::min(take, storedLen);
    }
    return take;
}

// Parses a stored block over p (whose members hold the defaults).  Returns
// how many of the block's bytes the fields could be taken from (a field
// that does not lie wholly inside them keeps its default).  A struct with a
// `Sanitise()` member has it called after the fields are read, so every
// stored block (scheme step, history record, preset) is inside the ranges
// its producers write before any algorithm sees it.
template <class P> size_t ReadParamBlock(P& p, std::span<const uint8_t> stored)
{
    const size_t take = ParamBlockTake<P>(stored);
    paramblock::FieldReader r(stored.data(), take, static_cast<uint16_t>(ParamBlockSize<P>()));
    p.Fields(r);
    if constexpr (requires { p.Sanitise(); }) p.Sanitise();
    return take;
}
template <class P> size_t ReadParamBlock(P& p, const void* data, size_t available)
{
    if (!data) available = 0;
    return ReadParamBlock(p, std::span<const uint8_t>(static_cast<const uint8_t*>(data), available));
}

// The stored form of p; a length field holds the struct's own size.
template <class P> std::vector<uint8_t> WriteParamBlock(const P& p)
{
    P copy = p;
    paramblock::FieldWriter w(static_cast<uint16_t>(ParamBlockSize<P>()));
    copy.Fields(w);
    return w.Take();
}

// Where an algorithm's stored block comes from.  A block handed over with
// its length (a history step, a scheme file) is never read past that
// length; a bare pointer (an in-memory block built for this algorithm) is
// taken to hold the algorithm's own block.
class ParamBlockSource {
public:
    void Set(const void* data, size_t size)
    {
        data_ = data;
        size_ = size;
    }
    // Reads the block at `current` (the algorithm's parameter pointer) over p.
    template <class P> size_t Read(P& p, const void* current) const
    {
        if (!current) return ReadParamBlock(p, nullptr, 0);
        const size_t available = current == data_ ? size_ : ParamBlockSize<P>();
        return ReadParamBlock(p, current, available);
    }

private:
    const void* data_ = nullptr;
    size_t size_ = 0;
};
