// The error diffusion from 16 to 8 bits: DitherWavefront and its rows.
#include "core/pixels/ColorTables.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/pixels/HotKernel.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#endif

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/ColorTablesShared.h"
#include "core/pixels/RowsReady.h"

using namespace colortables;

void DiffuseError16(PixelBuffer16& image, int32_t x, int32_t y, int errR, int errG, int errB)
{
    if (!image.pixels || x < 0 || y < 0 || x >= image.width - 1 || y >= image.height - 1) return;
    const int err[3] = {errB, errG, errR};  // slot order B, G, R
    auto add = [&err](uint16_t* px, int num) {
        for (int c = 0; c < 3; ++c)
            px[c] = static_cast<uint16_t>(std::clamp(px[c] + err[c] * num / 5, 0, 65535));
    };
    add(image.At(x + 1, y), 2);
    add(image.At(x, y + 1), 2);
    add(image.At(x + 1, y + 1), 1);
}

namespace {

inline int32_t TwoFifths(uint32_t step) { return static_cast<int32_t>(step) >> 20; }
inline int32_t OneFifth(uint32_t step) { return static_cast<int32_t>(step << 12) >> 20; }
inline int32_t AddClamped(int32_t v, int32_t d) { return std::clamp(v + d, 0, 65535); }

// Columns [x0, x0 + n) of a row before the errors from the left: each
// pixel's own value (sRGB primaries) plus one fifth of the error above-left
// and then two fifths of the error above, into vb, vg, vr[j]; the alpha
// bytes straight into the result.  `above` holds the spread steps of the
// row above in three planes `plane` apart, each with a zero before column
// 0.  No pixel depends on another.
void DitherValuesFromAbove(const uint16_t* in, const uint32_t* above, size_t plane, int32_t x0, int32_t n,
                           int32_t* vb, int32_t* vg, int32_t* vr, uint8_t* out)
{
    const uint32_t* ub = above + x0;
    const uint32_t* ug = ub + plane;
    const uint32_t* ur = ug + plane;
    const uint16_t* p = in + size_t(x0) * 4;
    uint8_t* o = out + size_t(x0) * 4;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t g = p[4 * j + 1];
        const int32_t b = BlueToSrgbPrimary(p[4 * j], g), r = RedToSrgbPrimary(p[4 * j + 2], g);
        vb[j] = AddClamped(AddClamped(b, OneFifth(ub[j - 1])), TwoFifths(ub[j]));
        vg[j] = AddClamped(AddClamped(g, OneFifth(ug[j - 1])), TwoFifths(ug[j]));
        vr[j] = AddClamped(AddClamped(r, OneFifth(ur[j - 1])), TwoFifths(ur[j]));
        o[4 * j + 3] = static_cast<uint8_t>(p[4 * j + 3] >> 8);
    }
}

#if BV_X86_AVX2_KERNELS

// Eight rows of eight 32-bit values, rows kStride values apart, turned
// into eight columns in place.
template <size_t kStride>
__attribute__((target("avx2"), always_inline)) inline void Transpose8x8(int32_t* m)
{
    auto* v = reinterpret_cast<__m256i*>(m);
    constexpr size_t s = kStride / 8;
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        const __m256i a = _mm256_load_si256(v + s * size_t(i)), b = _mm256_load_si256(v + s * size_t(i + 1));
        t[i] = _mm256_unpacklo_epi32(a, b);
        t[i + 1] = _mm256_unpackhi_epi32(a, b);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        _mm256_store_si256(v + s * size_t(i), _mm256_permute2x128_si256(u[i], u[i + 4], 0x20));
        _mm256_store_si256(v + s * size_t(i + 4), _mm256_permute2x128_si256(u[i], u[i + 4], 0x31));
    }
}

// Lanes [1, 8) of `cur` moved up one lane, lane 0 taking lane 7 of `before`.
__attribute__((target("avx2"))) inline __m256i LanesUp(__m256i before, __m256i cur)
{
    return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(before, cur, 0x21), 12);
}

// table[v] for the eight lanes of v by plain loads, which on this
// generation of processors outpace a gather.
__attribute__((target("avx2"))) inline __m256i LookUp8(const uint32_t* table, __m256i v)
{
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    const uint64_t a = static_cast<uint64_t>(_mm_cvtsi128_si64(lo)), b = static_cast<uint64_t>(_mm_extract_epi64(lo, 1));
    const uint64_t c = static_cast<uint64_t>(_mm_cvtsi128_si64(hi)), d = static_cast<uint64_t>(_mm_extract_epi64(hi, 1));
    auto at = [table](uint64_t i) { return static_cast<int>(table[i]); };
    __m128i r0 = _mm_cvtsi32_si128(at(a & 0xFFFFFFFFu));
    r0 = _mm_insert_epi32(r0, at(a >> 32), 1);
    r0 = _mm_insert_epi32(r0, at(b & 0xFFFFFFFFu), 2);
    r0 = _mm_insert_epi32(r0, at(b >> 32), 3);
    __m128i r1 = _mm_cvtsi32_si128(at(c & 0xFFFFFFFFu));
    r1 = _mm_insert_epi32(r1, at(c >> 32), 1);
    r1 = _mm_insert_epi32(r1, at(d & 0xFFFFFFFFu), 2);
    r1 = _mm_insert_epi32(r1, at(d >> 32), 3);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(r0), r1, 1);
}

__attribute__((target("avx2"))) inline __m256i AddClamped8(__m256i v, __m256i d)
{
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(v, d), _mm256_setzero_si256()),
                            _mm256_set1_epi32(65535));
}

__attribute__((target("avx2"))) inline __m256i TwoFifths8(__m256i step) { return _mm256_srai_epi32(step, 20); }

__attribute__((target("avx2"))) inline __m256i OneFifth8(__m256i step)
{
    return _mm256_srai_epi32(_mm256_slli_epi32(step, 12), 20);
}

#endif

// The state of one error-diffusion pass shared by the threads that take its
// rows.  A pixel's value is its own (sRGB primaries), plus one fifth of the
// error of the pixel above-left, plus two fifths of the one above, plus two
// fifths of the one to its left, each sum clamped in that order.  A pixel
// in the last column or the last row spreads nothing.
//
// Rows go in groups of kGroup, which a thread works together; the first
// row of a group may work on a column once the last row of the group above
// has finished it, so the groups run as a wavefront over the threads and
// the bytes never depend on how many threads take part.  Only the spread
// steps of each group's last row are shared (kSlots groups' at once).
//
// Within a group, where the processor has AVX2, the rows run in the lanes
// of vector registers (row 8k + i in lane i of register k), each row one
// column behind the row above: at step t, row r works column t - r, so the
// row above has finished that column and the one before it one and two
// steps earlier, and the whole group's values move on together by one
// look-up of eight lanes in the step table a channel and register.  The
// rows' pixels are put in step order and the codes back in column order by
// 8 x 8 transposes.  Elsewhere the group goes as quads of rows, each row a
// chunk of columns behind the row above, the four chains from the left run
// side by side.
class DitherWavefront {
public:
    static constexpr int32_t kGroup = 16;
    static constexpr int32_t kQuad = 4;
    // Columns a step of a quad; steps a pass of the lanes.
    static constexpr int32_t kChunk = 64;
    static constexpr int32_t kLaneSteps = 64;
    static constexpr int32_t kSlots = 16;
    // Columns past its need a sleeping group is woken at.
    static constexpr int32_t kWakeAhead = 4 * kLaneSteps;

    DitherWavefront(int32_t width, int32_t height, const DitherRowSource& source, const DitherOpaqueRows& opaqueRows,
                    PixelBuffer8& dest, bool lanes, RowsReady* ready)
        : m_source(source), m_opaqueRows(opaqueRows), m_dest(dest), m_ready(ready), m_width(width), m_height(height),
          m_groups((height + kGroup - 1) / kGroup), m_lanes(lanes),
          m_plane(size_t(width) + 1 + kGroup + kLaneSteps), m_rowSteps(m_plane * 3),
          m_steps(size_t(std::min(kSlots, m_groups) + 1) * m_rowSteps, 0), m_done(size_t(m_groups)), m_wanted(size_t(m_groups))
    {
        for (auto& d : m_done) d.store(0, std::memory_order_relaxed);
        for (auto& d : m_wanted) d.store(INT32_MAX, std::memory_order_relaxed);
    }

    int32_t Groups() const { return m_groups; }

private:
    struct LaneWork;

public:
    // A thread's room for its groups: the scratch rows handed to the
    // source and the state of the lanes or quads.  Kept by the pass and
    // lent to the threads that work its groups, so a thread that takes one
    // group at a time finds its pages already had.
    struct Room {
        // Left uninitialised: a source that hands out rows of its own never
        // touches these pages, so they are never faulted in.
        std::unique_ptr<uint16_t[]> scratch;
        std::unique_ptr<LaneWork> lanes;
        std::vector<uint32_t> quads;
    };

    std::unique_ptr<Room> TakeRoom()
    {
        {
            const std::lock_guard<std::mutex> hold(m_roomsLock);
            if (!m_rooms.empty()) {
                std::unique_ptr<Room> room = std::move(m_rooms.back());
                m_rooms.pop_back();
                return room;
            }
        }
        auto room = std::make_unique<Room>();
        room->scratch.reset(new uint16_t[size_t(kGroup) * size_t(m_width) * 4]);
        return room;
    }

    void GiveBack(std::unique_ptr<Room> room)
    {
        const std::lock_guard<std::mutex> hold(m_roomsLock);
        m_rooms.push_back(std::move(room));
    }

    // Takes groups in order until those before `endGroup` are all taken.
    void Work(int32_t endGroup)
    {
        std::unique_ptr<Room> room = TakeRoom();
        while (DoNextGroup(endGroup, *room)) {
        }
        GiveBack(std::move(room));
    }

    // Takes the next group and works it, when it is before `endGroup`;
    // false when none is left.
    bool DoNextGroup(int32_t endGroup, Room& room)
    {
        int32_t g = m_next.load(std::memory_order_relaxed);
        do {
            if (g >= endGroup) return false;
        } while (!m_next.compare_exchange_weak(g, g + 1, std::memory_order_relaxed));
        // The slots this group writes were last written kSlots groups
        // ago and read by the group after that one.
        if (g >= kSlots) AwaitColumns(g - kSlots + 1, m_width);
        const int32_t y0 = g * kGroup;
        const int32_t n = std::min(kGroup, m_height - y0);
        GroupRows in;
        for (int32_t i = 0; i < n; ++i) {
            in.scratch[i] = room.scratch.get() + size_t(i) * size_t(m_width) * 4;
            const uint16_t* own = m_opaqueRows ? m_opaqueRows(y0 + i) : nullptr;
            in.row[i] = own ? own : m_source(y0 + i, in.scratch[i]);
            in.checked[i] = own ? 0 : m_width;
        }
        bool done = false;
#if BV_X86_AVX2_KERNELS
        if (m_lanes) {
            if (!room.lanes) room.lanes.reset(new LaneWork);  // every part is written before it is read
            DoGroupInLanes(g, n, in, *room.lanes);
            done = true;
        }
#endif
        if (!done) {
            for (int32_t i = 0; i < n; ++i) Settle(y0 + i, i, m_width, in);
            if (room.quads.empty()) room.quads.assign(size_t(2 * kQuad) * m_rowSteps, 0);
            DoGroupInQuads(g, n, in.row, room.quads.data());
        }
        // A group finishes after the group above (its last pass awaits
        // that group's last column), so its rows and all above are done.
        if (m_ready) m_ready->Publish(y0 + n);
        return true;
    }

    // Returns once the groups before `endGroup` are finished, whichever
    // threads work them.
    void AwaitGroups(int32_t endGroup)
    {
        if (endGroup > 0) AwaitColumns(std::min(endGroup, m_groups) - 1, m_width);
    }

private:
    // A group's rows as handed out.  A row from m_opaqueRows stands for the
    // row only where its alpha is 65535; its columns before checked[i] are
    // known to be so.
    struct GroupRows {
        const uint16_t* row[kGroup];
        uint16_t* scratch[kGroup];
        int32_t checked[kGroup];
    };

    // Makes sure row i of the group (image row y) stands for the row in its
    // columns before `to`: where one of them is not opaque, the row is
    // asked of m_source, whose row equals the opaque pixels already read.
    void Settle(int32_t y, int32_t i, int32_t to, GroupRows& rows) const
    {
        int32_t& from = rows.checked[i];
        if (from >= to) return;
        const uint16_t* p = rows.row[i] + size_t(from) * 4;
        uint64_t all = ~uint64_t(0);
        for (int32_t x = 0; x < to - from; ++x) {
            uint64_t px;
            std::memcpy(&px, p + size_t(x) * 4, 8);
            all &= px;
        }
        if (all >> 48 == 0xFFFF) {
            from = to;
            return;
        }
        rows.row[i] = m_source(y, rows.scratch[i]);
        from = m_width;
    }

    // Spread steps of the last row of group `group` in three planes m_plane
    // apart, each with a zero step before column 0 and zeros after its end;
    // group -1's are zeros.
    uint32_t* Steps(int32_t group)
    {
        if (group < 0) return m_steps.data() + 1;
        return m_steps.data() + m_rowSteps * size_t(group % kSlots + 1) + 1;
    }

    // Returns once the last row of `group` has finished `columns` columns.
    // A thread that has to sleep asks to be woken only once the group is a
    // few passes further on (or done), and only then is it woken: so it
    // does not sleep again at its next pass, and the group's thread does not
    // wake it after every pass (a wake takes longer than a pass).
    void AwaitColumns(int32_t group, int32_t columns)
    {
        std::atomic<int32_t>& done = m_done[size_t(group)];
        for (int spin = 0; spin < 256; ++spin)
            if (done.load(std::memory_order_acquire) >= columns) return;
        const int32_t target = std::min(m_width, columns + kWakeAhead);
        std::atomic<int32_t>& wanted = m_wanted[size_t(group)];
        for (;;) {
            int32_t asked = wanted.load();
            while (asked > target && !wanted.compare_exchange_weak(asked, target)) {
            }
            // Either this load sees the group's new count or its Publish
            // sees the wish just made.
            const int32_t seen = done.load();
            if (seen >= target) return;
            done.wait(seen, std::memory_order_acquire);
            if (done.load(std::memory_order_acquire) >= target) return;
        }
    }

    void Publish(int32_t group, int32_t columns)
    {
        std::atomic<int32_t>& done = m_done[size_t(group)];
        done.store(columns);
        std::atomic<int32_t>& wanted = m_wanted[size_t(group)];
        for (int32_t asked = wanted.load(); asked <= columns;)
            if (wanted.compare_exchange_weak(asked, INT32_MAX)) {
                done.notify_all();
                return;
            }
    }

    // One row of a quad as it is worked.
    struct Row {
        const uint16_t* in;     // the source row, B G R A a pixel
        uint8_t* out;           // the result row
        const uint32_t* above;  // spread steps of the row above
        uint32_t* own;          // this row's spread steps
        uint32_t spreadMask;    // 0xFF for the last row: it spreads nothing
        int32_t carry[3];       // two fifths of the left neighbour's error
        int32_t x0, n;          // the chunk being worked
        int32_t v[3][kChunk];   // its values before the errors from the left
    };

    // The chains from the left of the rows' chunks, side by side: for each
    // pixel the error from the left added, the code and the steps looked
    // up.  The state is held in locals, which no store to the result can
    // reach, so it stays in registers.
    template <int N>
    void ChainRows(Row* rows, int32_t most) const
    {
        int32_t carry[N][3];
        const int32_t* v[N];
        uint8_t* o[N];
        uint32_t* spread[N];
        uint32_t mask[N];
        int32_t n[N];
        for (int i = 0; i < N; ++i) {
            Row& r = rows[i];
            for (int c = 0; c < 3; ++c) carry[i][c] = r.carry[c];
            v[i] = r.v[0];
            o[i] = r.out + size_t(r.x0) * 4;
            spread[i] = r.own + r.x0;
            mask[i] = r.spreadMask;
            n[i] = r.n;
        }
        const size_t plane = m_plane;
        for (int32_t j = 0; j < most; ++j)
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) {
                if (j >= n[i]) continue;
#pragma GCC unroll 3
                for (int c = 0; c < 3; ++c) {
                    const uint32_t step = g_ditherSteps[AddClamped(v[i][c * kChunk + j], carry[i][c])];
                    o[i][4 * j + c] = static_cast<uint8_t>(step);
                    const uint32_t kept = step & mask[i];
                    spread[i][size_t(c) * plane + size_t(j)] = kept;
                    carry[i][c] = TwoFifths(kept);
                }
            }
        for (int i = 0; i < N; ++i)
            for (int c = 0; c < 3; ++c) rows[i].carry[c] = carry[i][c];
    }

    // A quad's rows, each a chunk behind the row above; the first waits for
    // the group above where `group` is given (the group's first quad), and
    // the columns of the last are published where `publish`.
    template <int N>
    void DoRows(int32_t awaitGroup, int32_t group, bool publish, Row* rows)
    {
        const int32_t w = m_width;
        const int32_t chunks = (w + kChunk - 1) / kChunk;
        // Lead chunk k: row i works chunk k - i.
        for (int32_t k = 0; k < chunks + N - 1; ++k) {
            if (awaitGroup >= 0 && k < chunks) AwaitColumns(awaitGroup, std::min(w, (k + 1) * kChunk));
            int32_t most = 0;
            for (int i = 0; i < N; ++i) {
                Row& r = rows[i];
                const int32_t chunk = k - i;
                r.n = 0;
                if (chunk < 0 || chunk >= chunks) continue;
                r.x0 = chunk * kChunk;
                r.n = std::min(kChunk, w - r.x0);
                most = std::max(most, r.n);
                DitherValuesFromAbove(r.in, r.above, m_plane, r.x0, r.n, r.v[0], r.v[1], r.v[2], r.out);
            }
            ChainRows<N>(rows, most);
            for (int i = 0; i < N; ++i) {
                Row& r = rows[i];
                if (r.n == 0 || r.x0 + r.n != w) continue;
                // The last column spreads nothing.
                for (int c = 0; c < 3; ++c) r.own[size_t(c) * m_plane + size_t(w - 1)] &= 0xFFu;
            }
            if (publish && k >= N - 1) Publish(group, std::min(w, (k - (N - 1) + 1) * kChunk));
        }
    }

    // The group's rows a quad after another; the steps of a quad's rows go
    // to one of two sets of rows in `quads` (the other holds the quad
    // above), those of the group's last row to its slot.
    void DoGroupInQuads(int32_t group, int32_t n, const uint16_t* const* in, uint32_t* quads)
    {
        const int32_t y0 = group * kGroup;
        const int32_t count = (n + kQuad - 1) / kQuad;
        for (int32_t q = 0; q < count; ++q) {
            Row rows[kQuad];
            const int32_t m = std::min(kQuad, n - q * kQuad);
            for (int32_t i = 0; i < m; ++i) {
                const int32_t r = q * kQuad + i;
                Row& row = rows[i];
                row.in = in[r];
                row.out = m_dest.Row(y0 + r);
                row.above = i > 0    ? rows[i - 1].own
                            : q == 0 ? Steps(group - 1)
                                     : quads + size_t(((q - 1) & 1) * kQuad + kQuad - 1) * m_rowSteps + 1;
                row.own = r == kGroup - 1 ? Steps(group) : quads + size_t((q & 1) * kQuad + i) * m_rowSteps + 1;
                row.spreadMask = y0 + r < m_height - 1 ? ~0u : 0xFFu;
                row.carry[0] = row.carry[1] = row.carry[2] = 0;
            }
            const int32_t awaitGroup = q == 0 ? group - 1 : -1;
            const bool publish = q == count - 1;
            switch (m) {
            case 1: DoRows<1>(awaitGroup, group, publish, rows); break;
            case 2: DoRows<2>(awaitGroup, group, publish, rows); break;
            case 3: DoRows<3>(awaitGroup, group, publish, rows); break;
            default: DoRows<kQuad>(awaitGroup, group, publish, rows); break;
            }
        }
    }

    static constexpr int32_t kRegs = kGroup / 8;

    // A thread's room for one pass of the lanes.  own (for each register
    // and channel) and codes (for each register, the three codes of a pixel
    // in one word) hold kLaneSteps vectors of eight lanes, in 8 x 8 blocks
    // that are in row order (a row's eight steps) or in step order (a
    // step's eight rows) at the times given; last holds the last register's
    // steps, for the group's last row.
    struct LaneWork {
        alignas(32) int32_t own[kRegs][3][kLaneSteps * 8];
        alignas(32) int32_t codes[kRegs][kLaneSteps * 8];
        alignas(32) uint32_t last[3][kLaneSteps * 8];
        alignas(32) int32_t alpha[kGroup][kLaneSteps];  // alpha byte << 24 in step order
        alignas(32) int32_t prev[kRegs][3][8];          // the steps of the step before
        alignas(32) int32_t up[kRegs][3][8];            // those of the rows above, one lane on
    };

#if BV_X86_AVX2_KERNELS
    // Row r's own values (sRGB primaries) and alpha for the pass's steps
    // [t0, t0 + kLaneSteps), that is columns from t0 - r, into the row
    // order blocks; zeros outside the row.
    __attribute__((target("avx2"))) void LoadLaneRow(const uint16_t* in, int32_t r, int32_t t0, LaneWork& work) const
    {
        const int32_t k = r / 8, i = r % 8;
        for (int32_t b = 0; b < kLaneSteps; b += 8) {
            const int32_t c0 = t0 + b - r;
            int32_t* ob = work.own[k][0] + size_t(b + i) * 8;
            int32_t* og = work.own[k][1] + size_t(b + i) * 8;
            int32_t* orr = work.own[k][2] + size_t(b + i) * 8;
            int32_t* oa = work.alpha[r] + b;
            if (in && c0 >= 0 && c0 + 8 <= m_width) {
                const Pixels8 px = LoadPixels8(in + size_t(c0) * 4);
                // LoadPixels8 gives the pixels in the order 0, 1, 4, 5, 2, 3, 6, 7.
                _mm256_store_si256(reinterpret_cast<__m256i*>(ob), _mm256_permute4x64_epi64(px.b, 0xD8));
                _mm256_store_si256(reinterpret_cast<__m256i*>(og), _mm256_permute4x64_epi64(px.g, 0xD8));
                _mm256_store_si256(reinterpret_cast<__m256i*>(orr), _mm256_permute4x64_epi64(px.r, 0xD8));
                _mm256_store_si256(reinterpret_cast<__m256i*>(oa),
                                   _mm256_permute4x64_epi64(_mm256_slli_epi32(px.a, 24), 0xD8));
                continue;
            }
            for (int32_t j = 0; j < 8; ++j) {
                const int32_t x = c0 + j;
                if (!in || x < 0 || x >= m_width) {
                    ob[j] = og[j] = orr[j] = oa[j] = 0;
                    continue;
                }
                const uint16_t* p = in + size_t(x) * 4;
                const int32_t g = p[1];
                ob[j] = BlueToSrgbPrimary(p[0], g);
                og[j] = g;
                orr[j] = RedToSrgbPrimary(p[2], g);
                oa[j] = static_cast<int32_t>(static_cast<uint32_t>(p[3] >> 8) << 24);
            }
        }
    }

    // The pass's steps: for every step and channel, each register's lanes
    // take the errors of the rows above (lanes moved up one, lane 0 from
    // the group above or the register before) and from the left, and look
    // up their codes and steps at once.
    __attribute__((target("avx2"))) void ChainLanes(int32_t group, int32_t t0, LaneWork& work)
    {
        const int32_t y0 = group * kGroup;
        const uint32_t* aboveRow = Steps(group - 1);
        const __m256i sign = _mm256_set1_epi32(INT32_MIN);
        const __m256i lastColumn = _mm256_xor_si256(_mm256_set1_epi32(m_width - 1), sign);
        const __m256i low = _mm256_set1_epi32(0xFF);
        const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256i column[kRegs], spreads[kRegs], prev[kRegs][3], up[kRegs][3];
        for (int32_t k = 0; k < kRegs; ++k) {
            // Biased columns (compared as unsigned); lanes of the image's
            // last row and below spread nothing.
            column[k] = _mm256_xor_si256(_mm256_sub_epi32(_mm256_set1_epi32(t0 - 8 * k), laneIndex), sign);
            spreads[k] = _mm256_cmpgt_epi32(_mm256_set1_epi32(m_height - 1 - y0 - 8 * k), laneIndex);
            for (int c = 0; c < 3; ++c) {
                prev[k][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(work.prev[k][c]));
                up[k][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(work.up[k][c]));
            }
        }
        for (int32_t s = 0; s < kLaneSteps; ++s) {
            const int32_t t = t0 + s;
            __m256i mask[kRegs];
#pragma GCC unroll 4
            for (int32_t k = 0; k < kRegs; ++k) {
                mask[k] = _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(lastColumn, column[k]), spreads[k]), low);
                column[k] = _mm256_add_epi32(column[k], _mm256_set1_epi32(1));
            }
            __m256i codes[kRegs];
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c) {
                __m256i above[kRegs];
                above[0] = LanesUp(_mm256_set1_epi32(static_cast<int32_t>(aboveRow[size_t(c) * m_plane + size_t(t)])),
                                   prev[0][c]);
#pragma GCC unroll 4
                for (int32_t k = 1; k < kRegs; ++k) above[k] = LanesUp(prev[k - 1][c], prev[k][c]);
#pragma GCC unroll 4
                for (int32_t k = 0; k < kRegs; ++k) {
                    const __m256i own = _mm256_load_si256(reinterpret_cast<const __m256i*>(work.own[k][c] + size_t(s) * 8));
                    __m256i v = AddClamped8(own, OneFifth8(up[k][c]));
                    v = AddClamped8(v, TwoFifths8(above[k]));
                    v = AddClamped8(v, TwoFifths8(prev[k][c]));
                    const __m256i step = _mm256_and_si256(LookUp8(g_ditherSteps, v), mask[k]);
                    const __m256i code = _mm256_and_si256(step, low);
                    codes[k] = c == 0 ? code : _mm256_or_si256(codes[k], _mm256_slli_epi32(code, 8 * c));
                    if (k == kRegs - 1)
                        _mm256_store_si256(reinterpret_cast<__m256i*>(work.last[c] + size_t(s) * 8), step);
                    up[k][c] = above[k];
                    prev[k][c] = step;
                }
            }
#pragma GCC unroll 4
            for (int32_t k = 0; k < kRegs; ++k)
                _mm256_store_si256(reinterpret_cast<__m256i*>(work.codes[k] + size_t(s) * 8), codes[k]);
        }
        for (int32_t k = 0; k < kRegs; ++k)
            for (int c = 0; c < 3; ++c) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(work.prev[k][c]), prev[k][c]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(work.up[k][c]), up[k][c]);
            }
    }

    // Row r's codes of the pass from the row order blocks to the result,
    // and the steps of the group's last row to its slot.
    __attribute__((target("avx2"))) void StoreLaneRow(int32_t group, int32_t r, int32_t t0, LaneWork& work)
    {
        const int32_t k = r / 8, i = r % 8;
        uint8_t* out = m_dest.Row(group * kGroup + r);
        for (int32_t b = 0; b < kLaneSteps; b += 8) {
            const int32_t c0 = t0 + b - r;
            if (c0 + 8 <= 0 || c0 >= m_width) continue;
            const __m256i codes =
                _mm256_or_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(work.codes[k] + size_t(b + i) * 8)),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(work.alpha[r] + b)));
            if (c0 >= 0 && c0 + 8 <= m_width) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(c0) * 4), codes);
                continue;
            }
            alignas(32) uint32_t packed[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(packed), codes);
            for (int32_t j = 0; j < 8; ++j)
                if (c0 + j >= 0 && c0 + j < m_width) std::memcpy(out + size_t(c0 + j) * 4, packed + j, 4);
        }
        if (r != kGroup - 1) return;
        uint32_t* spread = Steps(group);
        const int32_t from = std::max(0, r - t0), to = std::min(kLaneSteps, m_width + r - t0);
        for (int c = 0; c < 3; ++c)
            for (int32_t s = from; s < to; ++s) spread[size_t(c) * m_plane + size_t(t0 + s - r)] = work.last[c][s * 8 + 7];
    }

    __attribute__((target("avx2"))) void DoGroupInLanes(int32_t group, int32_t n, GroupRows& in, LaneWork& work)
    {
        std::memset(work.prev, 0, sizeof work.prev);
        std::memset(work.up, 0, sizeof work.up);
        // The last row works column w - 1 at step w + kGroup - 2.
        const int32_t steps = m_width + kGroup - 1;
        for (int32_t t0 = 0; t0 < steps; t0 += kLaneSteps) {
            if (group > 0) AwaitColumns(group - 1, std::min(m_width, t0 + kLaneSteps));
            for (int32_t r = 0; r < kGroup; ++r) {
                if (r < n) Settle(group * kGroup + r, r, std::clamp(t0 + kLaneSteps - r, 0, m_width), in);
                LoadLaneRow(r < n ? in.row[r] : nullptr, r, t0, work);
            }
            for (int32_t k = 0; k < kRegs; ++k)
                for (int c = 0; c < 3; ++c)
                    for (int32_t b = 0; b < kLaneSteps; b += 8) Transpose8x8<8>(work.own[k][c] + size_t(b) * 8);
            // The next pass's pixels and result lines, asked for while
            // this pass's chains run.
            for (int32_t r = 0; r < n; ++r) {
                const int32_t from = std::clamp(t0 + kLaneSteps - r, 0, m_width);
                const int32_t to = std::clamp(t0 + 2 * kLaneSteps - r, 0, m_width);
                const uint8_t* src = reinterpret_cast<const uint8_t*>(in.row[r]);
                uint8_t* out = m_dest.Row(group * kGroup + r);
                for (int32_t x = from; x < to; x += 8) __builtin_prefetch(src + size_t(x) * 8, 0, 3);
                for (int32_t x = from; x < to; x += 16) __builtin_prefetch(out + size_t(x) * 4, 1, 3);
            }
            ChainLanes(group, t0, work);
            for (int32_t k = 0; k < kRegs; ++k)
                for (int32_t b = 0; b < kLaneSteps; b += 8) Transpose8x8<8>(work.codes[k] + size_t(b) * 8);
            for (int32_t r = 0; r < n; ++r) StoreLaneRow(group, r, t0, work);
            Publish(group, std::clamp(t0 + kLaneSteps - (kGroup - 1), 0, m_width));
        }
    }
#endif

    const DitherRowSource& m_source;
    const DitherOpaqueRows& m_opaqueRows;
    PixelBuffer8& m_dest;
    RowsReady* const m_ready;
    const int32_t m_width;
    const int32_t m_height;
    const int32_t m_groups;
    const bool m_lanes;
    const size_t m_plane;
    const size_t m_rowSteps;
    std::vector<uint32_t> m_steps;
    std::vector<std::atomic<int32_t>> m_done;
    std::vector<std::atomic<int32_t>> m_wanted;  // the fewest columns a sleeper of the group waits for
    std::atomic<int32_t> m_next{0};
    std::mutex m_roomsLock;
    std::vector<std::unique_ptr<Room>> m_rooms;
};

bool DitherInLanes()
{
#if BV_X86_AVX2_KERNELS
    return CpuHasAvx2() && g_kernelChoice.load(std::memory_order_relaxed) != kPortableOnly;
#else
    return false;
#endif
}

}  // namespace

void DitherRows16To8(const DitherRowSource& source, PixelBuffer8& dest, const DitherBandDone& bandDone,
                     int32_t bandRows, const DitherOpaqueRows& opaqueRows, RowsReady* ready)
{
    if (!source || !dest.pixels || dest.width <= 0 || dest.height <= 0) return;
    DitherWavefront pass(dest.width, dest.height, source, opaqueRows, dest, DitherInLanes(), ready);
    const int32_t groups = pass.Groups();
    const int32_t bandGroups =
        bandDone && bandRows > 0 ? std::max<int32_t>(1, bandRows / DitherWavefront::kGroup) : groups;
    const bool spread = dest.count >= kSpreadFrom && !ready;
    // With a RowsReady the calling thread takes the groups, and so does
    // every thread that waits for rows meanwhile, a group at a time.
    if (ready)
        ready->OfferHelp([&pass, groups] {
            std::unique_ptr<DitherWavefront::Room> room = pass.TakeRoom();
            const bool worked = pass.DoNextGroup(groups, *room);
            pass.GiveBack(std::move(room));
            return worked;
        });
    for (int32_t first = 0; first < groups; first += bandGroups) {
        const int32_t end = std::min(groups, first + bandGroups);
        if (!spread) {
            pass.Work(end);
        } else {
            // Each lane takes groups until none is left: lanes that find
            // none end at once, and a group being worked always has the
            // group above being worked too (or finished), so no lane waits
            // for one that never runs.
            RunAllRows(kRowChunks, [&pass, end](int32_t, int32_t) {
                pass.Work(end);
                return 1;
            });
        }
        // Groups taken by other threads may still be in the works.
        pass.AwaitGroups(end);
        if (bandDone) bandDone(std::min(dest.height, end * DitherWavefront::kGroup));
    }
    if (ready) ready->OfferHelp(nullptr);
}

void DitherImage16To8(const PixelBuffer16& src, PixelBuffer8& dest)
{
    if (!src.pixels || !dest.pixels || src.width != dest.width || src.height != dest.height) return;
    DitherRows16To8([&src](int32_t y, uint16_t*) { return static_cast<const uint16_t*>(src.Row(y)); }, dest);
}
