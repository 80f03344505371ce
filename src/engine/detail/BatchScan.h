// What the batch scans share, short and long: the unit's number within a batch, the lanes that take part, the
// matches appended, and the scan of a few batches together over a query with its early exit. Included by the scan
// sources only.
#pragma once

#include "CandidateBatches.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace veltrane::engine::detail::scan {

// How often, once lanes can fall out, the scans look whether any lane can still reach the threshold.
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
inline std::uint64_t activeLanes(const CandidateBatch &batch, std::uint32_t firstPosition)
{
    std::uint64_t mask = batch.count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << batch.count) - 1;
    if (firstPosition > batch.firstPosition) {
        const std::uint32_t skip = firstPosition - batch.firstPosition;
        mask = skip >= 64 ? 0 : mask & ~((std::uint64_t{1} << skip) - 1);
    }
    return mask;
}

inline void appendLanes(std::uint64_t lanes, const CandidateBatch &batch, const std::uint32_t *groupIndices,
                        std::vector<std::uint32_t> &out)
{
    while (lanes != 0) {
        const int lane = std::countr_zero(lanes);
        lanes &= lanes - 1;
        out.push_back(groupIndices[batch.firstPosition + static_cast<std::uint32_t>(lane)]);
    }
}

// The scans of every path share their shape: K batches advanced together over the query, and once the units left
// are fewer than needed, a look every few units whether any lane can still get there. State supplies init(k),
// step(k, vectors of a unit: Stride in a row, one per word of a lane) and reaching(k, needed) -> lanes.
template <std::size_t Stride, std::size_t K, bool Rare, class State>
[[gnu::always_inline]] inline void scanGroup(State &state, const BatchStore &store, const CandidateBatch *batches,
                      const std::uint32_t *groupIndices, std::uint32_t firstPosition, const BatchQuery &query,
                      std::vector<std::uint32_t> &out)
{
    const std::uint8_t *maps[K];
    const LaneVector *vectors[K];
    std::uint64_t active[K];
    for (std::size_t k = 0; k < K; ++k) {
        maps[k] = store.maps.data() + batches[k].mapOffset;
        vectors[k] = store.vectors.data() + batches[k].vectorOffset;
        active[k] = activeLanes(batches[k], firstPosition);
        state.init(k);
    }
    const std::size_t n = query.idCount;
    const std::size_t needed = static_cast<std::size_t>(query.needed);
    const std::size_t free = n >= needed ? n - needed : 0;
    std::size_t i = 0;
    std::size_t end = std::min(n, free + kExitCheckEvery);
    for (;;) {
        for (; i < end; ++i) {
            const std::uint32_t id = query.ids[i];
            for (std::size_t k = 0; k < K; ++k)
                state.step(k, vectors[k] + Stride * localOf<Rare>(store, batches[k], maps[k], id));
        }
        if (i == n)
            break;
        const int stillNeeded = query.needed - static_cast<int>(n - i);
        std::uint64_t alive = 0;
        for (std::size_t k = 0; k < K; ++k)
            alive |= state.reaching(k, stillNeeded) & active[k];
        if (alive == 0)
            return;
        end = std::min(n, i + kExitCheckEvery);
    }
    for (std::size_t k = 0; k < K; ++k)
        appendLanes(state.reaching(k, query.needed) & active[k], batches[k], groupIndices, out);
}

} // namespace veltrane::engine::detail::scan
