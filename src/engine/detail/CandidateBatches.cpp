// The batch scans: a portable one on 64-bit words (lanes added without carrying across them), an AVX2 one and an
// AVX-512 one, chosen at run time. The vector functions carry their own target attributes, so the rest of the
// program needs no -mavx2 or -mavx512f.
#include "CandidateBatches.h"

#include "BatchScan.h"
#include "BitParallelLcs.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>

namespace veltrane::engine::detail {

namespace {

// Eight 64-bit words make up one 512-bit batch. The portable scan keeps a batch's V as these
// words, each word holding 64 / W lanes side by side.
constexpr std::size_t kWords = kBatchBits / 64;
// How many batches one pass over the query advances together, so the recurrences of different batches overlap.
constexpr std::size_t kInterleave = 4;

using scan::activeLanes;
using scan::scanGroup;

// ---- Portable scan ----

template <int W>
constexpr std::uint64_t laneHighBits()
{
    // Sets bit W - 1 of every lane, which is the top bit of each lane. For W = 8 these are bits 7,
    // 15, ..., 63; for W = 64 only bit 63 is set.
    std::uint64_t bits = 0;
    for (int i = W - 1; i < 64; i += W)
        bits |= std::uint64_t{1} << i;
    return bits;
}

// Lane-wise x + y: the low bits of each lane added as one number, the top bit put back by xor, so no carry leaves
// a lane.
template <int W>
inline std::uint64_t laneAdd(std::uint64_t x, std::uint64_t y)
{
    if constexpr (W == 64) {
        return x + y;
    } else {
        constexpr std::uint64_t high = laneHighBits<W>();
        // Clearing the top bits leaves room for the low bits' carry to land in the lane's own top
        // bit, not in the next lane. The true top bit is then that carry xor the two operands' top
        // bits. Example with W = 8, x = 0xFF, y = 0x01: the low parts sum to 0x80, the top bits
        // xor to 0x80, so the lane becomes 0x00 and the lane above is untouched.
        return ((x & ~high) + (y & ~high)) ^ ((x ^ y) & high);
    }
}

// The V vectors of K batches, one row of kWords words per batch. The portable scan only ever uses
// K = 1.
template <int W, std::size_t K>
struct ScalarState
{
    std::uint64_t v[K][kWords];

    // V starts all ones for batch k, as the recurrence requires. Lane bits at positions the
    // batch's vectors never set then stay one and count as no common unit.
    void init(std::size_t k)
    {
        for (std::size_t w = 0; w < kWords; ++w)
            v[k][w] = ~std::uint64_t{0};
    }
    void step(std::size_t k, const LaneVector *pm)
    {
        for (std::size_t w = 0; w < kWords; ++w) {
            const std::uint64_t u = v[k][w] & pm->word[w];
            v[k][w] = laneAdd<W>(v[k][w], u) | (v[k][w] ^ u); // v - u is v ^ u, since u is a subset of v
        }
    }
    // Returns one bit per lane, at index w * (64 / W) + l, set where the lane's zero bits (W minus
    // its one bits) reach needed. There are 512 / W lanes, at most 64, so the result fits one
    // word. Example with W = 16: lane 1 of word 2 is bit 9.
    std::uint64_t reaching(std::size_t k, int needed) const
    {
        constexpr int lanesPerWord = 64 / W;
        std::uint64_t lanes = 0;
        for (std::size_t w = 0; w < kWords; ++w) {
            for (int l = 0; l < lanesPerWord; ++l) {
                std::uint64_t lane = v[k][w] >> (l * W);
                // For W = 64 the mask's shift by W would be undefined, so the mask is applied only
                // to narrower lanes; the right shift is by 0 in that case.
                if constexpr (W < 64)
                    lane &= (std::uint64_t{1} << W) - 1;
                if (W - popcount64(lane) >= needed)
                    lanes |= std::uint64_t{1} << (w * lanesPerWord + static_cast<std::size_t>(l));
            }
        }
        return lanes;
    }
};

template <int W, bool Rare>
void scanScalar(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                std::vector<std::uint32_t> &out)
{
    ScalarState<W, 1> state;
    // Batches for which activeLanes gives zero are passed over without running the recurrence.
    for (std::size_t b = 0; b < batchCount; ++b)
        if (activeLanes(batches[b], firstPosition) != 0)
            scanGroup<1, 1, Rare>(state, store, batches + b, groupIndices, firstPosition, query, out);
}

// ---- AVX2 scan: a batch as two 256-bit halves ----

#define VELTRANE_AVX2 __attribute__((target("avx2")))

template <int W>
VELTRANE_AVX2 inline __m256i laneAddAvx2(__m256i x, __m256i y)
{
    // Hardware per-lane adds wrap inside each lane, so no lane carries into the next. Any W other
    // than 8, 16 or 32 takes the 64-bit add.
    if constexpr (W == 8)
        return _mm256_add_epi8(x, y);
    else if constexpr (W == 16)
        return _mm256_add_epi16(x, y);
    else if constexpr (W == 32)
        return _mm256_add_epi32(x, y);
    else
        return _mm256_add_epi64(x, y);
}

// The lanes of one half whose common length (W minus the one bits of the lane) reaches needed, one bit per lane.
template <int W>
VELTRANE_AVX2 inline std::uint64_t reachingAvx2(__m256i v, int needed)
{
    // shuffle_epi8 looks up within each 128-bit half, so the table is given once per half. Looking
    // up the low and the high nibble of every byte and adding the two gives that byte's one bits,
    // 0 to 8.
    const __m256i nibbleCounts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, //
                                                  0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(v, lowNibbles);
    // The 16-bit shift moves bits across byte boundaries; the mask keeps only each byte's own high
    // nibble.
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibbles);
    const __m256i bytes = _mm256_add_epi8(_mm256_shuffle_epi8(nibbleCounts, low), _mm256_shuffle_epi8(nibbleCounts, high));
    // A lane reaches needed when its one bits are fewer than W - needed + 1.
    const int limit = W - needed + 1;
    if constexpr (W == 8) {
        // Byte counts are 0 to 8, so the signed compare is exact. The movemask gives one bit per
        // byte lane, 32 in all.
        const __m256i hit = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(limit)), bytes);
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
    } else if constexpr (W == 16) {
        // maddubs with a vector of ones adds each pair of adjacent byte counts into one 16-bit
        // count.
        const __m256i counts = _mm256_maddubs_epi16(bytes, _mm256_set1_epi8(1));
        const __m256i hit = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(limit)), counts);
        // Two mask bits per lane: keep the even ones and close the gaps.
        std::uint32_t pairs = static_cast<std::uint32_t>(_mm256_movemask_epi8(hit)) & 0x55555555u;
        std::uint64_t lanes = 0;
        while (pairs != 0) {
            // Example: lane 3 hits, so mask bits 6 and 7 are set. Only bit 6 survives the
            // 0x55555555 mask, and it becomes lane bit 3.
            const int bit = std::countr_zero(pairs);
            pairs &= pairs - 1;
            lanes |= std::uint64_t{1} << (bit / 2);
        }
        return lanes;
    } else if constexpr (W == 32) {
        // madd_epi16 with ones then adds adjacent 16-bit counts into one count per 32-bit lane.
        // movemask_ps reads the sign bit of each of the 8 lanes.
        const __m256i counts = _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
        const __m256i hit = _mm256_cmpgt_epi32(_mm256_set1_epi32(limit), counts);
        return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
    } else {
        // sad_epu8 against zero sums the eight byte counts of each 64-bit lane into that lane.
        // movemask_pd then gives one bit for each of the 4 lanes.
        const __m256i counts = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
        const __m256i hit = _mm256_cmpgt_epi64(_mm256_set1_epi64x(limit), counts);
        return static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(hit)));
    }
}

template <int W, std::size_t K>
struct Avx2State
{
    __m256i v[K][2];

    VELTRANE_AVX2 void init(std::size_t k) { v[k][0] = v[k][1] = _mm256_set1_epi64x(-1); }
    VELTRANE_AVX2 void step(std::size_t k, const LaneVector *pm)
    {
        for (int h = 0; h < 2; ++h) {
            // The aligned load needs 32-byte alignment. LaneVector is aligned to 64 bytes and the
            // upper half starts 32 bytes in, so both halves meet it.
            const __m256i p = _mm256_load_si256(reinterpret_cast<const __m256i *>(pm->word + 4 * h));
            const __m256i u = _mm256_and_si256(v[k][h], p);
            v[k][h] = _mm256_or_si256(laneAddAvx2<W>(v[k][h], u), _mm256_xor_si256(v[k][h], u));
        }
    }
    VELTRANE_AVX2 std::uint64_t reaching(std::size_t k, int needed) const
    {
        // The upper half's lanes are placed after the lower half's 256 / W lanes; for W = 8 they
        // take bits 32 to 63. The shift binds before the or.
        return reachingAvx2<W>(v[k][0], needed) | reachingAvx2<W>(v[k][1], needed) << (256 / W);
    }
};

template <int W, bool Rare>
VELTRANE_AVX2 void scanAvx2(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                            const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                            std::vector<std::uint32_t> &out)
{
    std::size_t b = 0;
    Avx2State<W, kInterleave> group;
    // Full groups of kInterleave batches share one state so that their recurrences overlap. The
    // remaining 0 to 3 batches then go one at a time through a one-batch state.
    for (; b + kInterleave <= batchCount; b += kInterleave)
        scanGroup<1, kInterleave, Rare>(group, store, batches + b, groupIndices, firstPosition, query, out);
    Avx2State<W, 1> one;
    for (; b < batchCount; ++b)
        scanGroup<1, 1, Rare>(one, store, batches + b, groupIndices, firstPosition, query, out);
}

// ---- AVX-512 scan: a batch as one register ----

#define VELTRANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vpopcntdq")))

template <int W>
VELTRANE_AVX512 inline __m512i laneAddAvx512(__m512i x, __m512i y)
{
    if constexpr (W == 8)
        return _mm512_add_epi8(x, y);
    else if constexpr (W == 16)
        return _mm512_add_epi16(x, y);
    else if constexpr (W == 32)
        return _mm512_add_epi32(x, y);
    else
        return _mm512_add_epi64(x, y);
}

template <int W>
VELTRANE_AVX512 inline std::uint64_t reachingAvx512(__m512i v, int needed)
{
    // A lane reaches needed when its one bits are fewer than W - needed + 1 (between 1 and W + 1 here).
    const int limit = W - needed + 1;
    // For 64- and 32-bit lanes VPOPCNTDQ counts each lane directly. 8- and 16-bit lanes build byte
    // counts from a nibble lookup instead.
    if constexpr (W == 64) {
        return _mm512_cmplt_epu64_mask(_mm512_popcnt_epi64(v), _mm512_set1_epi64(limit));
    } else if constexpr (W == 32) {
        return _mm512_cmplt_epu32_mask(_mm512_popcnt_epi32(v), _mm512_set1_epi32(limit));
    } else {
        // set4 repeats its four 32-bit values in every 128-bit lane, which matches shuffle_epi8
        // looking up within each such lane.
        const __m512i nibbleCounts = _mm512_set4_epi32(0x04030302, 0x03020201, 0x03020201, 0x02010100);
        const __m512i lowNibbles = _mm512_set1_epi8(0x0F);
        const __m512i low = _mm512_and_si512(v, lowNibbles);
        const __m512i high = _mm512_and_si512(_mm512_srli_epi16(v, 4), lowNibbles);
        const __m512i bytes =
            _mm512_add_epi8(_mm512_shuffle_epi8(nibbleCounts, low), _mm512_shuffle_epi8(nibbleCounts, high));
        if constexpr (W == 8)
            return _mm512_cmplt_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(limit)));
        else
            return _mm512_cmplt_epu16_mask(_mm512_maddubs_epi16(bytes, _mm512_set1_epi8(1)),
                                           _mm512_set1_epi16(static_cast<short>(limit)));
    }
}

template <int W, std::size_t K>
struct Avx512State
{
    __m512i v[K];

    VELTRANE_AVX512 void init(std::size_t k) { v[k] = _mm512_set1_epi64(-1); }
    VELTRANE_AVX512 void step(std::size_t k, const LaneVector *pm)
    {
        // The aligned 512-bit load relies on LaneVector's 64-byte alignment.
        const __m512i p = _mm512_load_si512(pm->word);
        const __m512i u = _mm512_and_si512(v[k], p);
        v[k] = _mm512_or_si512(laneAddAvx512<W>(v[k], u), _mm512_xor_si512(v[k], u));
    }
    VELTRANE_AVX512 std::uint64_t reaching(std::size_t k, int needed) const { return reachingAvx512<W>(v[k], needed); }
};

template <int W, bool Rare>
VELTRANE_AVX512 void scanAvx512(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                                const std::uint32_t *groupIndices, std::uint32_t firstPosition,
                                const BatchQuery &query, std::vector<std::uint32_t> &out)
{
    std::size_t b = 0;
    Avx512State<W, kInterleave> group;
    for (; b + kInterleave <= batchCount; b += kInterleave)
        scanGroup<1, kInterleave, Rare>(group, store, batches + b, groupIndices, firstPosition, query, out);
    Avx512State<W, 1> one;
    for (; b < batchCount; ++b)
        scanGroup<1, 1, Rare>(one, store, batches + b, groupIndices, firstPosition, query, out);
}

// The width and rare-unit choices of one path, made once per call: scan.template operator()<W, Rare>().
template <class Scan>
inline void dispatch(const BatchQuery &query, Scan scan)
{
    // Each path gets eight instantiations, four widths each with and without rare units. The
    // choice is made here once per call, not once per query unit.
    auto run = [&]<int W>() {
        if (query.hasRare)
            scan.template operator()<W, true>();
        else
            scan.template operator()<W, false>();
    };
    switch (query.laneBits) {
    case 8: run.template operator()<8>(); break;
    case 16: run.template operator()<16>(); break;
    case 32: run.template operator()<32>(); break;
    // Any laneBits other than 8, 16 or 32 runs 64-bit lanes.
    default: run.template operator()<64>(); break;
    }
}

} // namespace

void scanBatchesScalar(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                       const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                       std::vector<std::uint32_t> &out)
{
    dispatch(query, [&]<int W, bool Rare>() {
        scanScalar<W, Rare>(store, batches, batchCount, groupIndices, firstPosition, query, out);
    });
}

// scanAvx2's target attribute lets it use AVX2 without a build-wide flag, so this entry point is
// for processors where avx2Available() holds.
void scanBatchesAvx2(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                     const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                     std::vector<std::uint32_t> &out)
{
    dispatch(query, [&]<int W, bool Rare>() {
        scanAvx2<W, Rare>(store, batches, batchCount, groupIndices, firstPosition, query, out);
    });
}

void scanBatchesAvx512(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                       const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                       std::vector<std::uint32_t> &out)
{
    dispatch(query, [&]<int W, bool Rare>() {
        scanAvx512<W, Rare>(store, batches, batchCount, groupIndices, firstPosition, query, out);
    });
}

bool avx2Available()
{
    // The function-local static is initialised on the first call only, so the processor check runs
    // once.
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

bool avx512Available()
{
    // All three features are required because the 8- and 16-bit lane adds and compares are BW
    // instructions and the 32- and 64-bit counts use VPOPCNTDQ.
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vpopcntdq");
    return available;
}

} // namespace veltrane::engine::detail
