// Bit-parallel length of the longest common subsequence of two UTF-16 texts.
//
// This follows Hyyrö, "Bit-parallel LCS-length computation revisited" (2004). One text is the pattern: its
// pattern-match vectors PM[c] (bit i set where pattern[i] == c) are built once. The other text is scanned one unit
// at a time with a bit vector V that starts all ones:
//     U = V & PM[c];  V = (V + U) | (V - U)
// After the whole text, the number of zero bits of V among the pattern's positions is the LCS length. Bits above the
// pattern's length stay one (U has no bits there and V - U never borrows, since U is a subset of V), so counting the
// zeros of the whole vector gives the same number. Patterns longer than 64 units use several words, the addition
// carrying from one word to the next.
#pragma once

#include "PatternTable.h"

#include <bit>
#include <cstdint>
#include <string_view>

namespace veltrane::engine::detail {

// One step of the recurrence on one word.
inline std::uint64_t lcsStep(std::uint64_t v, std::uint64_t pm)
{
    const std::uint64_t u = v & pm;
    return (v + u) | (v - u);
}

// The number of one bits; the processor's instruction when the build may use it, else a few shifts and adds
// rather than a library call.
inline int popcount64(std::uint64_t x)
{
#if defined(__POPCNT__)
    return std::popcount(x);
#else
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
#endif
}

inline int zeroBits(std::uint64_t v)
{
    return popcount64(~v);
}

// The LCS length of a pattern of at most 64 units (described by table) and text.
int lcsOneWord(const PatternTable &table, std::u16string_view text);
// The LCS length for a pattern of any length.
int lcsBlocks(const PatternTable &table, std::u16string_view text);

// Whether the LCS length of the table's pattern and text reaches needed. Stops as soon as the answer is known:
// when the common length found so far reaches needed, or when even matching every remaining unit of text could not.
bool lcsReachesOneWord(const PatternTable &table, std::u16string_view text, int needed);
bool lcsReachesBlocks(const PatternTable &table, std::u16string_view text, int needed);

// The LCS length of two texts without a prepared table: strips the common prefix and suffix, then runs the
// bit-parallel pass with the shorter remainder as the pattern.
int lcsOfPair(std::u16string_view a, std::u16string_view b);

} // namespace veltrane::engine::detail
