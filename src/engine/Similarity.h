// The similarity of two cell texts: the longest common subsequence of their UTF-16 code units over the mean length,
// rounded half up to whole hundredths. Identical texts score 1.
#pragma once

#include "engine/detail/PatternTable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::engine {

// The longest texts and the largest length sum the 16-bit counts of the measure allow; beyond them the score
// raises the overflow error.
constexpr std::size_t kMaxTextLength = 32767;
constexpr std::size_t kMaxLengthSum = 32767;

// Score in whole hundredths (0..100) for a common length lcs of texts of lengths lenA and lenB (lcs > 0):
// 200 * lcs / (lenA + lenB) rounded half up on the exact fraction.
int hundredthsFromLcs(int lcs, int lenA, int lenB);
// The single-precision score for a number of hundredths, as reading the rounded text back gives it.
float scoreFromHundredths(int hundredths);

// The straightforward table implementation, kept as the reference. method "SSLCS" or "Dmph" returns the raw common
// length. Throws the overflow error (6) beyond the 16-bit limits and the out-of-memory error (7) when the table
// cannot be allocated.
float LcsSimilarity(std::u16string_view seqA, std::u16string_view seqB, std::u16string_view method = {});
float referenceCompareCellTexts(std::u16string_view textA, std::u16string_view textB);

// The fast scorer: bit-for-bit the same scores as the reference, with the same errors. scoreHundredths is the score
// in whole hundredths; CompareCellTexts the same score as a single-precision number.
int lcsLength(std::u16string_view a, std::u16string_view b);
int scoreHundredths(std::u16string_view textA, std::u16string_view textB);
float CompareCellTexts(std::u16string_view textA, std::u16string_view textB);

// One text prepared once and scored against many others; the same scores and errors as scoreHundredths. The text
// is copied and is the pattern of the bit-parallel pass; each other text is scanned against it. Const members may
// be called from several threads at once.
class CachedScorer
{
public:
    explicit CachedScorer(std::u16string_view text);

    std::u16string_view text() const { return text_; }
    // The common length with other.
    int lcsLength(std::u16string_view other) const;
    // scoreHundredths(text(), other).
    int hundredths(std::u16string_view other) const;
    // Whether hundredths(other) >= minHundredths, stopping as soon as that is decided: first the lengths alone, then
    // how many units the two texts could have in common at most, then the bit-parallel pass, which itself stops
    // once the answer is certain. Raises the same errors as hundredths(other) would.
    bool reaches(std::u16string_view other, int minHundredths) const;

private:
    bool unitCountsAllow(std::u16string_view other, long long needed) const;

    std::u16string text_;
    detail::PatternTable table_;
    // The distinct units of the text numbered from 1 (0 = not in the text), and how often each occurs.
    std::vector<std::uint32_t> narrowSlot_;
    detail::WideUnitMap wideSlot_;
    std::vector<std::uint32_t> unitCounts_;
};

// The smallest whole number of hundredths that reaches a percentage: a pair matches when its hundredths are at
// least this (0 when every pair matches, 101 when none does).
int minimumHundredths(float percent);

} // namespace veltrane::engine
