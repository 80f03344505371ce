// Building the long batches and scanning them: a portable scan on 64-bit words, an AVX2 one and an AVX-512 one,
// chosen by the caller. The vector functions carry their own target attributes, so the rest of the program needs no
// -mavx2 or -mavx512f.
//
// The addition V + U of a lane runs over its W words with a carry. Word w's own sum s = V + U carries out when it
// wraps (s < V); a carry coming in from below carries on when s is all ones (the sum is then 0). So the carry out of
// word w is (s < V) | (carry in & s == ~0), and the word becomes s + carry in. V - U never borrows (U is a subset
// of V), so it is V ^ U word by word.
#include "LongBatches.h"

#include "BatchScan.h"
#include "BitParallelLcs.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>

namespace veltrane::engine::detail {

namespace {

constexpr std::uint32_t kLanes = kBatchBits / 64;

using scan::activeLanes;

// Groups of K batches, then the rest one by one; batches with no active lane are passed over.
template <int W, std::size_t K, bool Rare, template <int, std::size_t> class State>
[[gnu::always_inline]] inline void scanAll(const BatchStore &store, const CandidateBatch *batches,
                                           std::size_t batchCount, const std::uint32_t *groupIndices,
                                           std::uint32_t firstPosition, const BatchQuery &query,
                                           std::vector<std::uint32_t> &out)
{
    std::size_t b = 0;
    while (b < batchCount && activeLanes(batches[b], firstPosition) == 0)
        ++b;
    if constexpr (K > 1) {
        State<W, K> group;
        for (; b + K <= batchCount; b += K)
            scan::scanGroup<W, K, Rare>(group, store, batches + b, groupIndices, firstPosition, query, out);
    }
    State<W, 1> one;
    for (; b < batchCount; ++b)
        scan::scanGroup<W, 1, Rare>(one, store, batches + b, groupIndices, firstPosition, query, out);
}

// ---- Portable scan ----

template <int W, std::size_t K>
struct ScalarState
{
    std::uint64_t v[K][W][kLanes];

    void init(std::size_t k)
    {
        for (int w = 0; w < W; ++w)
            for (std::uint32_t j = 0; j < kLanes; ++j)
                v[k][w][j] = ~std::uint64_t{0};
    }
    void step(std::size_t k, const LaneVector *pm)
    {
        for (std::uint32_t j = 0; j < kLanes; ++j) {
            std::uint64_t carry = 0;
            for (int w = 0; w < W; ++w) {
                const std::uint64_t x = v[k][w][j];
                const std::uint64_t u = x & pm[w].word[j];
                const std::uint64_t sum = x + u;
                const std::uint64_t next = static_cast<std::uint64_t>(sum < x) | (carry & (sum == ~std::uint64_t{0}));
                v[k][w][j] = (sum + carry) | (x ^ u);
                carry = next;
            }
        }
    }
    std::uint32_t reaching(std::size_t k, int needed) const
    {
        std::uint32_t lanes = 0;
        for (std::uint32_t j = 0; j < kLanes; ++j) {
            int ones = 0;
            for (int w = 0; w < W; ++w)
                ones += popcount64(v[k][w][j]);
            if (64 * W - ones >= needed)
                lanes |= std::uint32_t{1} << j;
        }
        return lanes;
    }
};

// ---- AVX2 scan: a word of a batch as two 256-bit halves ----

#define VELTRANE_AVX2 __attribute__((target("avx2")))

// The one bits of each byte.
VELTRANE_AVX2 inline __m256i byteCountsAvx2(__m256i v)
{
    const __m256i nibbleCounts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, //
                                                  0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(v, lowNibbles);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibbles);
    return _mm256_add_epi8(_mm256_shuffle_epi8(nibbleCounts, low), _mm256_shuffle_epi8(nibbleCounts, high));
}

template <int W, std::size_t K>
struct Avx2State
{
    __m256i v[K][W][2];

    VELTRANE_AVX2 void init(std::size_t k)
    {
        for (int w = 0; w < W; ++w)
            v[k][w][0] = v[k][w][1] = _mm256_set1_epi64x(-1);
    }
    VELTRANE_AVX2 void step(std::size_t k, const LaneVector *pm)
    {
        const __m256i ones = _mm256_set1_epi64x(-1);
        const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{1} << 63));
        for (int h = 0; h < 2; ++h) {
            __m256i carry = _mm256_setzero_si256(); // all ones in a lane that carries
            for (int w = 0; w < W; ++w) {
                const __m256i x = v[k][w][h];
                const __m256i p = _mm256_load_si256(reinterpret_cast<const __m256i *>(pm[w].word + 4 * h));
                const __m256i u = _mm256_and_si256(x, p);
                const __m256i sum = _mm256_add_epi64(x, u);
                if (w + 1 < W) {
                    // sum < x unsigned, as a signed compare of both with the sign bit flipped.
                    const __m256i wrapped = _mm256_cmpgt_epi64(_mm256_xor_si256(x, sign), _mm256_xor_si256(sum, sign));
                    const __m256i next =
                        _mm256_or_si256(wrapped, _mm256_and_si256(carry, _mm256_cmpeq_epi64(sum, ones)));
                    v[k][w][h] = _mm256_or_si256(_mm256_sub_epi64(sum, carry), _mm256_xor_si256(x, u));
                    carry = next;
                } else {
                    v[k][w][h] = _mm256_or_si256(_mm256_sub_epi64(sum, carry), _mm256_xor_si256(x, u));
                }
            }
        }
    }
    VELTRANE_AVX2 std::uint32_t reaching(std::size_t k, int needed) const
    {
        // A lane reaches needed when its one bits are fewer than 64 W - needed + 1. The byte counts of the W words
        // (at most 8 W each) are added before the bytes of each lane are summed.
        const __m256i limit = _mm256_set1_epi64x(64 * W - needed + 1);
        std::uint32_t lanes = 0;
        for (int h = 0; h < 2; ++h) {
            __m256i bytes = byteCountsAvx2(v[k][0][h]);
            for (int w = 1; w < W; ++w)
                bytes = _mm256_add_epi8(bytes, byteCountsAvx2(v[k][w][h]));
            const __m256i counts = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
            const __m256i hit = _mm256_cmpgt_epi64(limit, counts);
            lanes |= static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(hit))) << (4 * h);
        }
        return lanes;
    }
};

// ---- AVX-512 scan: a word of a batch as one register ----

#define VELTRANE_AVX512 __attribute__((target("avx512f,avx512vpopcntdq")))

template <int W, std::size_t K>
struct Avx512State
{
    __m512i v[K][W];

    VELTRANE_AVX512 void init(std::size_t k)
    {
        for (int w = 0; w < W; ++w)
            v[k][w] = _mm512_set1_epi64(-1);
    }
    VELTRANE_AVX512 void step(std::size_t k, const LaneVector *pm)
    {
        const __m512i ones = _mm512_set1_epi64(-1);
        __mmask8 carry = 0;
        for (int w = 0; w < W; ++w) {
            const __m512i x = v[k][w];
            const __m512i u = _mm512_and_si512(x, _mm512_load_si512(pm[w].word));
            __m512i sum = _mm512_add_epi64(x, u);
            if (w + 1 < W) {
                const __mmask8 next = _mm512_cmplt_epu64_mask(sum, x) | _mm512_mask_cmpeq_epu64_mask(carry, sum, ones);
                if (w > 0)
                    sum = _mm512_mask_sub_epi64(sum, carry, sum, ones); // + 1 where a carry comes in
                carry = next;
            } else {
                sum = _mm512_mask_sub_epi64(sum, carry, sum, ones);
            }
            v[k][w] = _mm512_or_si512(sum, _mm512_xor_si512(x, u));
        }
    }
    VELTRANE_AVX512 std::uint32_t reaching(std::size_t k, int needed) const
    {
        // A lane reaches needed when its one bits are fewer than 64 W - needed + 1.
        __m512i counts = _mm512_popcnt_epi64(v[k][0]);
        for (int w = 1; w < W; ++w)
            counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(v[k][w]));
        return _mm512_cmplt_epu64_mask(counts, _mm512_set1_epi64(64 * W - needed + 1));
    }
};

// The interleaving of each path: the portable one gains nothing from it; AVX2 keeps 2 W 256-bit registers per
// batch, so two batches fit its sixteen; AVX-512 keeps W per batch of its thirty-two.
template <int W, bool Rare>
void scanScalar(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                std::vector<std::uint32_t> &out)
{
    scanAll<W, 1, Rare, ScalarState>(store, batches, batchCount, groupIndices, firstPosition, query, out);
}

template <int W, bool Rare>
VELTRANE_AVX2 void scanAvx2(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                            const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                            std::vector<std::uint32_t> &out)
{
    scanAll<W, 2, Rare, Avx2State>(store, batches, batchCount, groupIndices, firstPosition, query, out);
}

template <int W, bool Rare>
VELTRANE_AVX512 void scanAvx512(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                                const std::uint32_t *groupIndices, std::uint32_t firstPosition,
                                const BatchQuery &query, std::vector<std::uint32_t> &out)
{
    scanAll<W, 4, Rare, Avx512State>(store, batches, batchCount, groupIndices, firstPosition, query, out);
}

// The width and rare-unit choices of one path, made once per call: scan.template operator()<W, Rare>().
template <class Scan>
inline void dispatch(const BatchQuery &query, Scan scan)
{
    auto run = [&]<int W>() {
        if (query.hasRare)
            scan.template operator()<W, true>();
        else
            scan.template operator()<W, false>();
    };
    switch (query.laneBits) {
    case 128: run.template operator()<2>(); break;
    case 192: run.template operator()<3>(); break;
    default: run.template operator()<4>(); break;
    }
}

} // namespace

void buildLongBatches(std::size_t length, const std::vector<std::uint32_t> &group,
                      const std::function<std::u16string_view(std::uint32_t)> &text,
                      const std::vector<std::uint32_t> &unitId, BatchStore &store,
                      std::vector<CandidateBatch> &batches, std::vector<std::uint32_t> &local)
{
    const std::size_t words = longWordsFor(length);
    formBatches(group, kLanes, text, unitId, local, [&](CandidateBatch batch, const std::vector<std::uint32_t> &inBatch) {
        storeBatch(store, batch, inBatch, local, words);
        for (std::uint32_t lane = 0; lane < batch.count; ++lane) {
            const std::u16string_view candidate = text(group[batch.firstPosition + lane]);
            for (std::size_t p = 0; p < candidate.size(); ++p) {
                LaneVector &vector = store.vectors[batch.vectorOffset + local[unitId[candidate[p]]] * words + p / 64];
                vector.word[lane] |= std::uint64_t{1} << (p % 64);
            }
        }
        batches.push_back(batch);
    });
}

void countLongBatches(std::size_t length, const std::vector<std::uint32_t> &group,
                      const std::function<std::u16string_view(std::uint32_t)> &text,
                      const std::vector<std::uint32_t> &unitId, std::uint32_t directIds, BatchSizes &sizes,
                      std::vector<std::uint32_t> &local)
{
    formBatches(group, kLanes, text, unitId, local, [&](const CandidateBatch &, const std::vector<std::uint32_t> &inBatch) {
        sizes.add(inBatch, longWordsFor(length), directIds);
    });
}

void scanLongBatchesScalar(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                           const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                           std::vector<std::uint32_t> &out)
{
    dispatch(query, [&]<int W, bool Rare>() {
        scanScalar<W, Rare>(store, batches, batchCount, groupIndices, firstPosition, query, out);
    });
}

void scanLongBatchesAvx2(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                         const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                         std::vector<std::uint32_t> &out)
{
    dispatch(query, [&]<int W, bool Rare>() {
        scanAvx2<W, Rare>(store, batches, batchCount, groupIndices, firstPosition, query, out);
    });
}

void scanLongBatchesAvx512(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                           const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                           std::vector<std::uint32_t> &out)
{
    dispatch(query, [&]<int W, bool Rare>() {
        scanAvx512<W, Rare>(store, batches, batchCount, groupIndices, firstPosition, query, out);
    });
}

} // namespace veltrane::engine::detail
