// The pattern-match table of the bit-parallel LCS: for every UTF-16 unit, the positions at which it occurs in the
// pattern, as bit vectors of 64-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace veltrane::engine::detail {

// Open-addressing map from UTF-16 units of 256 and above to small row numbers (0 = absent). Units below 256 never
// enter it, so key 0 marks an empty slot.
class WideUnitMap
{
public:
    // Prepares room for up to expected distinct units.
    void reserve(std::size_t expected);
    // The row of unit c, adding it with row nextRow when it is new; returns the row.
    std::uint32_t insert(char16_t c, std::uint32_t nextRow);
    std::uint32_t find(char16_t c) const
    {
        if (keys_.empty())
            return 0;
        std::size_t slot = hash(c);
        for (;;) {
            const char16_t key = keys_[slot];
            if (key == c)
                return rows_[slot];
            if (key == 0)
                return 0;
            slot = (slot + 1) & mask_;
        }
    }
    bool empty() const { return keys_.empty(); }

private:
    std::size_t hash(char16_t c) const { return (static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> shift_ & mask_; }
    void grow();

    std::vector<char16_t> keys_;
    std::vector<std::uint32_t> rows_;
    std::size_t mask_ = 0;
    unsigned shift_ = 0;
    std::size_t used_ = 0;
};

// Pattern-match vectors of one pattern of any length: word w of row(c) has bit i set when pattern[64 w + i] == c.
class PatternTable
{
public:
    PatternTable() = default;
    // minWords pads the vectors with zero words (a pattern of any length can then take the several-word pass).
    explicit PatternTable(std::u16string_view pattern, std::size_t minWords = 1);

    std::size_t words() const { return words_; }
    std::size_t length() const { return length_; }

    // The words() entries for unit c; all zero when c does not occur in the pattern.
    const std::uint64_t *row(char16_t c) const
    {
        if (c < 256)
            return &narrow_[static_cast<std::size_t>(c) * words_];
        return &wide_[static_cast<std::size_t>(wideRows_.find(c)) * words_];
    }
    // Word 0 of row(c), for patterns of one word.
    std::uint64_t word(char16_t c) const
    {
        if (c < 256)
            return narrow_[c * words_];
        return wide_[static_cast<std::size_t>(wideRows_.find(c)) * words_];
    }

    // The raw rows, for loops that look units up themselves: narrowRows() holds 256 rows, wideRows() the rows that
    // wideMap() numbers (row 0 is all zero).
    const std::uint64_t *narrowRows() const { return narrow_.data(); }
    const std::uint64_t *wideRows() const { return wide_.data(); }
    const WideUnitMap &wideMap() const { return wideRows_; }

private:
    std::size_t words_ = 0;
    std::size_t length_ = 0;
    std::vector<std::uint64_t> narrow_; // 256 rows for the units below 256
    WideUnitMap wideRows_;              // row numbers in wide_ for the others
    std::vector<std::uint64_t> wide_;   // row 0 is the zero row
};

} // namespace veltrane::engine::detail
