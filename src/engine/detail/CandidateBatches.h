// Short candidate texts packed side by side into 512-bit vectors, so that one pass of the bit-parallel LCS over a
// query scores a whole batch of candidates at once.
//
// Every candidate of a batch has the same length L (1..64) and is a pattern: lane j of the batch's vector for a unit
// has bit p set when candidate j has that unit at position p. Lanes are 8, 16, 32 or 64 bits wide (the smallest
// that holds L), so a batch holds 64, 32, 16 or 8 candidates. The query is the text scanned unit by unit, each lane
// running its own copy of the recurrence; lane additions never carry into the next lane. The AVX-512 scan takes a
// batch as one register, the AVX2 scan as two, the portable scan as eight 64-bit words.
//
// Units are first numbered densely over all candidates (most frequent first). Within a batch they are numbered
// again from 1 (0 = not in the batch, the zero vector); a batch's map gives that number for each of the first
// `directIds` dense numbers, a short sorted list for the rarer ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltrane::engine::detail {

constexpr std::size_t kBatchBits = 512;

struct alignas(64) LaneVector
{
    std::uint64_t word[kBatchBits / 64];
};

struct CandidateBatch
{
    std::uint32_t firstPosition; // of its first candidate in the length group
    std::uint32_t count;         // lanes in use
    std::uint32_t mapOffset;     // into BatchStore::maps
    std::uint32_t vectorOffset;  // into BatchStore::vectors; the batch's unit 0 is the zero vector
    std::uint32_t rareOffset;    // into BatchStore::rare
    std::uint32_t rareCount;
};

struct RareUnit
{
    std::uint32_t id;    // dense number over all candidates
    std::uint32_t local; // number within the batch
};

struct BatchStore
{
    std::uint32_t directIds = 0;
    std::vector<std::uint8_t> maps;
    std::vector<LaneVector> vectors;
    std::vector<RareUnit> rare;
};

// One query against the batches of one length group.
struct BatchQuery
{
    const std::uint32_t *ids = nullptr; // the query's units as dense numbers, units in no candidate left out
    std::size_t idCount = 0;
    bool hasRare = false; // some id >= directIds
    int laneBits = 64;
    int needed = 0; // the common length a candidate needs, at least 1
};

// The lane width for candidates of length L.
constexpr int laneBitsFor(std::size_t length)
{
    return length <= 8 ? 8 : length <= 16 ? 16 : length <= 32 ? 32 : 64;
}

// Scores the query against batches [0, batchCount) of one length group and appends groupIndices[position] of every
// candidate at a position >= firstPosition whose common length with the query reaches query.needed. The three give
// the same results; the AVX2 and AVX-512 ones run only where the processor has those instructions.
void scanBatchesScalar(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                       const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                       std::vector<std::uint32_t> &out);
void scanBatchesAvx2(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                     const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                     std::vector<std::uint32_t> &out);
void scanBatchesAvx512(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                       const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                       std::vector<std::uint32_t> &out);

// Whether this processor runs the AVX2 scan; the AVX-512 scan (which needs F, BW and VPOPCNTDQ).
bool avx2Available();
bool avx512Available();

} // namespace veltrane::engine::detail
