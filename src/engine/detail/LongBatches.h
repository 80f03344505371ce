// Long candidate texts (65..255 units) packed eight to a 512-bit batch, so that one pass of the bit-parallel LCS
// over a query scores eight long candidates at once.
//
// Every candidate of a batch has the same length L and takes one 64-bit lane position; its pattern is W = ceil(L /
// 64) words long. For each unit of the batch the store holds W LaneVectors: LaneVector w has word w of every
// candidate's pattern (bit p of word w set when the candidate has that unit at position 64 w + p). The query is
// scanned unit by unit, each lane running the recurrence on its W words with the carry of V + U going from word w to
// word w + 1 of the same lane. The AVX-512 scan takes a word of a batch as one register, the AVX2 scan as two, the
// portable scan as eight 64-bit words.
//
// The units are numbered as for the short batches (CandidateBatches.h): dense numbers over all candidates, and
// within a batch 1..255 (0 = not in the batch, W zero vectors), through the batch's map for dense numbers below
// directIds and a sorted list of RareUnit above. A batch's vectors for its unit u are vectors[vectorOffset + W u ..
// vectorOffset + W u + W - 1]. Since a candidate has at most 255 distinct units, a single one always fits a batch;
// a text of 256 units may have 256 and is not batched.
#pragma once

#include "BatchForming.h"
#include "CandidateBatches.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace veltrane::engine::detail {

// The length range of the long batches.
constexpr std::size_t kMinLongBatched = 65;
constexpr std::size_t kMaxLongBatched = 255;

// The words of a lane for candidates of length L (65..kMaxLongBatched), and BatchQuery::laneBits for them.
constexpr std::size_t longWordsFor(std::size_t length)
{
    return (length + 63) / 64;
}
constexpr int longLaneBitsFor(std::size_t length)
{
    return static_cast<int>(64 * longWordsFor(length));
}

// Builds the batches of one length group into store and batches (appended to both). Every text of group has
// `length` units, kMinLongBatched..kMaxLongBatched; text gives the text of an entry of group; unitId is the dense
// number of each UTF-16 unit (as for the short batches, store.directIds set beforehand); local: scratch of one entry
// per dense number, all zero, left all zero. A batch is closed early when its next candidate's units would not fit
// the numbering within the batch.
void buildLongBatches(std::size_t length, const std::vector<std::uint32_t> &group,
                      const std::function<std::u16string_view(std::uint32_t)> &text,
                      const std::vector<std::uint32_t> &unitId, BatchStore &store,
                      std::vector<CandidateBatch> &batches, std::vector<std::uint32_t> &local);

// Scores the query (laneBits = longLaneBitsFor(length)) against batches [0, batchCount) of one length group and
// appends groupIndices[position] of every candidate at a position >= firstPosition whose common length with the
// query reaches query.needed. The three give the same results; the AVX2 and AVX-512 ones run only where
// avx2Available() and avx512Available() say so.
// Adds to sizes what buildLongBatches will take for that group, for a store with directIds direct numbers.
void countLongBatches(std::size_t length, const std::vector<std::uint32_t> &group,
                      const std::function<std::u16string_view(std::uint32_t)> &text,
                      const std::vector<std::uint32_t> &unitId, std::uint32_t directIds, BatchSizes &sizes,
                      std::vector<std::uint32_t> &local);

void scanLongBatchesScalar(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                           const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                           std::vector<std::uint32_t> &out);
void scanLongBatchesAvx2(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                         const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                         std::vector<std::uint32_t> &out);
void scanLongBatchesAvx512(const BatchStore &store, const CandidateBatch *batches, std::size_t batchCount,
                           const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                           std::vector<std::uint32_t> &out);

} // namespace veltrane::engine::detail
