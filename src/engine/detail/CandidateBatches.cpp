// The batch scans: a portable one on 64-bit words (lanes added without carrying across them) and an AVX2 one chosen
// at run time. The AVX2 functions carry their own target attribute, so the rest of the program needs no -mavx2.
#include "CandidateBatches.h"

#include "BitParallelLcs.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>

namespace veltrane::engine::detail {

namespace {

// How many batches one pass over the query advances together, so the recurrences of different batches overlap.
constexpr std::size_t kInterleave = 4;
// How often, once lanes can fall out, the AVX2 scan looks whether any lane can still reach the threshold.
constexpr std::size_t kExitCheckEvery = 4;

inline std::uint32_t localOfRare(const BatchStore &store, const CandidateBatch &batch, std::uint32_t id)
{
    const RareUnit *first = store.rare.data() + batch.rareOffset;
    const RareUnit *last = first + batch.rareCount;
    const RareUnit *found = std::lower_bound(first, last, id, [](const RareUnit &r, std::uint32_t v) { return r.id < v; });
    return found != last && found->id == id ? found->local : 0;
}

template <bool Rare>
inline std::uint32_t localOf(const BatchStore &store, const CandidateBatch &batch, const std::uint8_t *map,
                             std::uint32_t id)
{
    if constexpr (Rare) {
        if (id >= store.directIds)
            return localOfRare(store, batch, id);
    }
    return map[id];
}

// The lanes of a batch that take part: those in use, at or after firstPosition.
inline std::uint32_t activeLanes(const CandidateBatch &batch, std::uint32_t firstPosition)
{
    std::uint32_t mask = batch.count >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << batch.count) - 1;
    if (firstPosition > batch.firstPosition) {
        const std::uint32_t skip = firstPosition - batch.firstPosition;
        mask = skip >= 32 ? 0 : mask & ~((std::uint32_t{1} << skip) - 1);
    }
    return mask;
}

inline void appendLanes(std::uint32_t lanes, const CandidateBatch &batch, const std::uint32_t *groupIndices,
                        std::vector<std::uint32_t> &out)
{
    while (lanes != 0) {
        const int lane = std::countr_zero(lanes);
        lanes &= lanes - 1;
        out.push_back(groupIndices[batch.firstPosition + static_cast<std::uint32_t>(lane)]);
    }
}

// ---- Portable scan ----

template <int W>
constexpr std::uint64_t laneHighBits()
{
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
        return ((x & ~high) + (y & ~high)) ^ ((x ^ y) & high);
    }
}

template <int W>
inline std::uint32_t matchingLanesScalar(const std::uint64_t (&v)[4], int needed)
{
    constexpr int lanesPerWord = 64 / W;
    std::uint32_t lanes = 0;
    for (int w = 0; w < 4; ++w) {
        for (int l = 0; l < lanesPerWord; ++l) {
            std::uint64_t lane = v[w] >> (l * W);
            if constexpr (W < 64)
                lane &= (std::uint64_t{1} << W) - 1;
            const int common = W - popcount64(lane);
            if (common >= needed)
                lanes |= std::uint32_t{1} << (w * lanesPerWord + l);
        }
    }
    return lanes;
}

template <int W, bool Rare>
void scanScalar(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                std::vector<std::uint32_t> &out)
{
    for (std::size_t b = 0; b < batchCount; ++b) {
        const CandidateBatch &batch = batches[b];
        const std::uint32_t active = activeLanes(batch, firstPosition);
        if (active == 0)
            continue;
        const std::uint8_t *map = store.maps.data() + batch.mapOffset;
        const LaneVector *vectors = store.vectors.data() + batch.vectorOffset;
        std::uint64_t v[4] = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
        for (std::size_t i = 0; i < query.idCount; ++i) {
            const LaneVector &pm = vectors[localOf<Rare>(store, batch, map, query.ids[i])];
            for (int w = 0; w < 4; ++w) {
                const std::uint64_t u = v[w] & pm.word[w];
                v[w] = laneAdd<W>(v[w], u) | (v[w] ^ u); // v - u is v ^ u, since u is a subset of v
            }
        }
        appendLanes(matchingLanesScalar<W>(v, query.needed) & active, batch, groupIndices, out);
    }
}

template <int W>
void scanScalarWidth(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                     const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                     std::vector<std::uint32_t> &out)
{
    if (query.hasRare)
        scanScalar<W, true>(store, batches, batchCount, groupIndices, firstPosition, query, out);
    else
        scanScalar<W, false>(store, batches, batchCount, groupIndices, firstPosition, query, out);
}

// ---- AVX2 scan ----

#define VELTRANE_AVX2 __attribute__((target("avx2")))

template <int W>
VELTRANE_AVX2 inline __m256i laneAddAvx2(__m256i x, __m256i y)
{
    if constexpr (W == 8)
        return _mm256_add_epi8(x, y);
    else if constexpr (W == 16)
        return _mm256_add_epi16(x, y);
    else if constexpr (W == 32)
        return _mm256_add_epi32(x, y);
    else
        return _mm256_add_epi64(x, y);
}

// The lanes whose common length (W minus the one bits of the lane) reaches needed, one bit per lane.
template <int W>
VELTRANE_AVX2 inline std::uint32_t matchingLanesAvx2(__m256i v, int needed)
{
    const __m256i nibbleCounts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, //
                                                  0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(v, lowNibbles);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibbles);
    const __m256i bytes = _mm256_add_epi8(_mm256_shuffle_epi8(nibbleCounts, low), _mm256_shuffle_epi8(nibbleCounts, high));
    // A lane matches when its one bits are fewer than W - needed + 1.
    const int limit = W - needed + 1;
    if constexpr (W == 8) {
        const __m256i hit = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(limit)), bytes);
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
    } else if constexpr (W == 16) {
        const __m256i counts = _mm256_maddubs_epi16(bytes, _mm256_set1_epi8(1));
        const __m256i hit = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(limit)), counts);
        // Two mask bits per lane: keep the even ones and close the gaps.
        std::uint32_t pairs = static_cast<std::uint32_t>(_mm256_movemask_epi8(hit)) & 0x55555555u;
        std::uint32_t lanes = 0;
        while (pairs != 0) {
            const int bit = std::countr_zero(pairs);
            pairs &= pairs - 1;
            lanes |= std::uint32_t{1} << (bit / 2);
        }
        return lanes;
    } else if constexpr (W == 32) {
        const __m256i counts = _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
        const __m256i hit = _mm256_cmpgt_epi32(_mm256_set1_epi32(limit), counts);
        return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
    } else {
        const __m256i counts = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
        const __m256i hit = _mm256_cmpgt_epi64(_mm256_set1_epi64x(limit), counts);
        return static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(hit)));
    }
}

// K batches advanced together over the query.
template <int W, bool Rare, std::size_t K>
VELTRANE_AVX2 inline void scanGroupAvx2(const BatchStore &store, const CandidateBatch *batches,
                                        const std::uint32_t *groupIndices, std::uint32_t firstPosition,
                                        const BatchQuery &query, std::vector<std::uint32_t> &out)
{
    const std::uint8_t *maps[K];
    const LaneVector *vectors[K];
    __m256i v[K];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) {
        maps[k] = store.maps.data() + batches[k].mapOffset;
        vectors[k] = store.vectors.data() + batches[k].vectorOffset;
        v[k] = _mm256_set1_epi64x(-1);
    }
    std::uint32_t active[K];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k)
        active[k] = activeLanes(batches[k], firstPosition);
    // Until the remaining units are fewer than needed, every lane can still get there; after that, a lane whose
    // common length plus the units left falls short is out, and when all are out the batches are done.
    const std::size_t n = query.idCount;
    const std::size_t free = n >= static_cast<std::size_t>(query.needed) ? n - static_cast<std::size_t>(query.needed) : 0;
    std::size_t i = 0;
    std::size_t end = std::min(n, free + kExitCheckEvery);
    for (;;) {
        for (; i < end; ++i) {
            const std::uint32_t id = query.ids[i];
#pragma GCC unroll 4
            for (std::size_t k = 0; k < K; ++k) {
                const __m256i pm = _mm256_load_si256(
                    reinterpret_cast<const __m256i *>(vectors[k] + localOf<Rare>(store, batches[k], maps[k], id)));
                const __m256i u = _mm256_and_si256(v[k], pm);
                v[k] = _mm256_or_si256(laneAddAvx2<W>(v[k], u), _mm256_xor_si256(v[k], u));
            }
        }
        if (i == n)
            break;
        const int stillNeeded = query.needed - static_cast<int>(n - i);
        std::uint32_t alive = 0;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < K; ++k)
            alive |= matchingLanesAvx2<W>(v[k], stillNeeded) & active[k];
        if (alive == 0)
            return;
        end = std::min(n, i + kExitCheckEvery);
    }
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) {
        const std::uint32_t lanes = matchingLanesAvx2<W>(v[k], query.needed) & active[k];
        appendLanes(lanes, batches[k], groupIndices, out);
    }
}

template <int W, bool Rare>
VELTRANE_AVX2 void scanAvx2(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                            const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                            std::vector<std::uint32_t> &out)
{
    std::size_t b = 0;
    for (; b + kInterleave <= batchCount; b += kInterleave)
        scanGroupAvx2<W, Rare, kInterleave>(store, batches + b, groupIndices, firstPosition, query, out);
    for (; b < batchCount; ++b)
        scanGroupAvx2<W, Rare, 1>(store, batches + b, groupIndices, firstPosition, query, out);
}

template <int W>
VELTRANE_AVX2 void scanAvx2Width(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                                 const std::uint32_t *groupIndices, std::uint32_t firstPosition,
                                 const BatchQuery &query, std::vector<std::uint32_t> &out)
{
    if (query.hasRare)
        scanAvx2<W, true>(store, batches, batchCount, groupIndices, firstPosition, query, out);
    else
        scanAvx2<W, false>(store, batches, batchCount, groupIndices, firstPosition, query, out);
}

} // namespace

void scanBatchesScalar(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                       const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                       std::vector<std::uint32_t> &out)
{
    switch (query.laneBits) {
    case 8: scanScalarWidth<8>(store, batches, batchCount, groupIndices, firstPosition, query, out); break;
    case 16: scanScalarWidth<16>(store, batches, batchCount, groupIndices, firstPosition, query, out); break;
    case 32: scanScalarWidth<32>(store, batches, batchCount, groupIndices, firstPosition, query, out); break;
    default: scanScalarWidth<64>(store, batches, batchCount, groupIndices, firstPosition, query, out); break;
    }
}

VELTRANE_AVX2 void scanBatchesAvx2(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                                   const std::uint32_t *groupIndices, std::uint32_t firstPosition,
                                   const BatchQuery &query, std::vector<std::uint32_t> &out)
{
    switch (query.laneBits) {
    case 8: scanAvx2Width<8>(store, batches, batchCount, groupIndices, firstPosition, query, out); break;
    case 16: scanAvx2Width<16>(store, batches, batchCount, groupIndices, firstPosition, query, out); break;
    case 32: scanAvx2Width<32>(store, batches, batchCount, groupIndices, firstPosition, query, out); break;
    default: scanAvx2Width<64>(store, batches, batchCount, groupIndices, firstPosition, query, out); break;
    }
}

bool avx2Available()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

} // namespace veltrane::engine::detail
