// Building the pattern-match table.
#include "PatternTable.h"

#include <algorithm>

namespace veltrane::engine::detail {

// Capacity becomes the smallest power of two, at least 8, that reaches 2 * expected, so the table
// stays at most half full; expected 10 gives 32 slots and shift 27. It never shrinks, and a rehash
// reinserts every old key.
void WideUnitMap::reserve(std::size_t expected)
{
    std::size_t capacity = 8;
    unsigned bits = 3;
    while (capacity < 2 * expected) {
        capacity *= 2;
        ++bits;
    }
    if (capacity <= keys_.size())
        return;
    std::vector<char16_t> oldKeys(capacity, 0);
    std::vector<std::uint32_t> oldRows(capacity, 0);
    oldKeys.swap(keys_);
    oldRows.swap(rows_);
    mask_ = capacity - 1;
    shift_ = 32 - bits;
    used_ = 0;
    for (std::size_t i = 0; i < oldKeys.size(); ++i)
        if (oldKeys[i] != 0)
            insert(oldKeys[i], oldRows[i]);
}

void WideUnitMap::grow()
{
    // An empty map starts at 8 slots; otherwise asking for the current size doubles the capacity.
    reserve(keys_.empty() ? 4 : keys_.size());
}

std::uint32_t WideUnitMap::insert(char16_t c, std::uint32_t nextRow)
{
    // Growing before the probe keeps an empty slot, so the probe loop always ends.
    if (keys_.empty() || 2 * (used_ + 1) > keys_.size())
        grow();
    std::size_t slot = hash(c);
    for (;;) {
        if (keys_[slot] == c)
            return rows_[slot];
        if (keys_[slot] == 0) {
            keys_[slot] = c;
            rows_[slot] = nextRow;
            ++used_;
            return nextRow;
        }
        slot = (slot + 1) & mask_;
    }
}

PatternTable::PatternTable(std::u16string_view pattern, std::size_t minWords)
    : words_(std::max<std::size_t>({1, minWords, (pattern.size() + 63) / 64})), length_(pattern.size()), narrow_(256 * words_, 0),
      wide_(words_, 0)
{
    std::uint32_t wideCount = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (c < 256) {
            // In a 70-unit pattern, position 65 sets bit 1 of word 1.
            narrow_[c * words_ + i / 64] |= bit;
            continue;
        }
        // Wide rows are numbered from 1 by first occurrence; a repeated unit returns its old row,
        // at most wideCount.
        const std::uint32_t row = wideRows_.insert(c, wideCount + 1);
        if (row == wideCount + 1) {
            ++wideCount;
            wide_.resize(wide_.size() + words_, 0);
        }
        wide_[row * words_ + i / 64] |= bit;
    }
}

} // namespace veltrane::engine::detail
