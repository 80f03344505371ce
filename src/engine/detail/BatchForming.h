// How a group of candidates of one length is cut into batches and entered into the store, for the short and the long
// batches alike, and what the batches will take, so the store can be sized before it is filled.
#pragma once

#include "CandidateBatches.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace veltrane::engine::detail {

// A batch numbers its units in one byte, 0 meaning absent.
constexpr std::size_t kMaxUnitsPerBatch = 255;
// Dense unit numbers below this are looked up in a batch's map, one byte each; rarer units in a sorted list.
constexpr std::uint32_t kDirectIdLimit = 1024;

// Numbers the UTF-16 units of texts densely from 1, most frequent first (0 for a unit no text has), into unitId
// (65536 entries); returns how many units there are. Texts: any range of UTF-16 texts.
template <class Texts>
std::uint32_t numberUnits(const Texts &texts, std::vector<std::uint32_t> &unitId)
{
    std::vector<std::uint64_t> frequency(65536, 0);
    for (const auto &text : texts)
        for (char16_t c : text)
            ++frequency[c];
    std::vector<std::uint32_t> present;
    for (std::uint32_t c = 0; c < 65536; ++c)
        if (frequency[c] != 0)
            present.push_back(c);
    std::stable_sort(present.begin(), present.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return frequency[x] > frequency[y]; });
    unitId.assign(65536, 0);
    for (std::size_t i = 0; i < present.size(); ++i)
        unitId[present[i]] = static_cast<std::uint32_t>(i + 1);
    return static_cast<std::uint32_t>(present.size());
}

// Takes the candidates of group into batches in order: a batch takes candidates while it has lanes free and its
// distinct units fit the numbering within it (a single candidate always fits). For each batch calls
// done(batch, inBatch) with batch.firstPosition and batch.count set, inBatch the dense numbers of its units and
// local[id] the number within the batch of each of them (1..). local: one zero entry per dense number, left zero.
template <class Text, class Done>
void formBatches(const std::vector<std::uint32_t> &group, std::size_t lanes, Text text,
                 const std::vector<std::uint32_t> &unitId, std::vector<std::uint32_t> &local, Done done)
{
    std::vector<std::uint32_t> inBatch;
    std::size_t position = 0;
    while (position < group.size()) {
        CandidateBatch batch{};
        batch.firstPosition = static_cast<std::uint32_t>(position);
        inBatch.clear();
        while (position < group.size() && batch.count < lanes) {
            const std::u16string_view candidate = text(group[position]);
            std::size_t added = 0;
            for (char16_t c : candidate) {
                const std::uint32_t id = unitId[c];
                if (local[id] == 0) {
                    local[id] = static_cast<std::uint32_t>(inBatch.size() + 1);
                    inBatch.push_back(id);
                    ++added;
                }
            }
            if (inBatch.size() > kMaxUnitsPerBatch) {
                // Does not fit: take its units back and close the batch.
                for (std::size_t i = inBatch.size() - added; i < inBatch.size(); ++i)
                    local[inBatch[i]] = 0;
                inBatch.resize(inBatch.size() - added);
                break;
            }
            ++batch.count;
            ++position;
        }
        done(batch, inBatch);
        for (std::uint32_t id : inBatch)
            local[id] = 0;
    }
}

// What batches take in the store.
struct BatchSizes
{
    std::size_t batches = 0, vectors = 0, rare = 0;
    void add(const std::vector<std::uint32_t> &inBatch, std::size_t vectorsPerUnit, std::uint32_t directIds)
    {
        ++batches;
        vectors += (inBatch.size() + 1) * vectorsPerUnit;
        rare += std::size_t(std::count_if(inBatch.begin(), inBatch.end(), [&](std::uint32_t id) { return id >= directIds; }));
    }
};

// Enters a formed batch into the store: its map, its rare units and vectorsPerUnit zero vectors for each of its units
// and for the absent unit 0; sets the batch's offsets.
inline void storeBatch(BatchStore &store, CandidateBatch &batch, const std::vector<std::uint32_t> &inBatch,
                       const std::vector<std::uint32_t> &local, std::size_t vectorsPerUnit)
{
    batch.mapOffset = static_cast<std::uint32_t>(store.maps.size());
    store.maps.resize(store.maps.size() + store.directIds, 0);
    batch.rareOffset = static_cast<std::uint32_t>(store.rare.size());
    for (std::uint32_t id : inBatch) {
        if (id < store.directIds)
            store.maps[batch.mapOffset + id] = static_cast<std::uint8_t>(local[id]);
        else
            store.rare.push_back(RareUnit{id, local[id]});
    }
    batch.rareCount = static_cast<std::uint32_t>(store.rare.size() - batch.rareOffset);
    std::sort(store.rare.begin() + batch.rareOffset, store.rare.end(),
              [](const RareUnit &x, const RareUnit &y) { return x.id < y.id; });
    batch.vectorOffset = static_cast<std::uint32_t>(store.vectors.size());
    store.vectors.resize(store.vectors.size() + (inBatch.size() + 1) * vectorsPerUnit, LaneVector{});
}

} // namespace veltrane::engine::detail
