// The similarity measure: the reference table implementation and the scoring entry points.
#include "Similarity.h"

#include "host/Error.h"
#include "engine/detail/BitParallelLcs.h"
#include "engine/detail/ScoreBounds.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace veltrane::engine {

int hundredthsFromLcs(int lcs, int lenA, int lenB)
{
    // ratio = 2 lcs / den; hundredths = floor(100 * ratio + 1/2) = floor((400 lcs + den) / (2 den))
    const long long den = static_cast<long long>(lenA) + lenB;
    if (den <= 2 * static_cast<long long>(kMaxLengthSum)) // the usual case, in cheaper 32-bit arithmetic
        return static_cast<int>((400u * static_cast<std::uint32_t>(lcs) + static_cast<std::uint32_t>(den)) /
                                (2u * static_cast<std::uint32_t>(den)));
    // Only reached when den exceeds 65534; the 64-bit products keep 400 * lcs + den from
    // overflowing.
    return static_cast<int>((400LL * lcs + den) / (2 * den));
}

float scoreFromHundredths(int hundredths)
{
    return static_cast<float>(hundredths) / 100.0f;
}

// Hundredths are whole numbers, so a score reaches percent exactly when its hundredths reach the
// ceiling: 66.5 gives 67, 66 gives 66.
int minimumHundredths(float percent)
{
    if (std::isnan(percent))
        return 101; // no score compares as reaching it
    if (!(percent > 0.0f))
        return 0;
    if (percent > 100.0f)
        return 101;
    return static_cast<int>(std::ceil(static_cast<double>(percent)));
}

float LcsSimilarity(std::u16string_view seqA, std::u16string_view seqB, std::u16string_view method)
{
    const std::size_t nA = seqA.size();
    const std::size_t nB = seqB.size();
    if (nA > kMaxTextLength || nB > kMaxTextLength)
        throw overflowError();
    // The longer sequence is the outer one; with equal counts the outer one is seqB.
    const std::u16string_view a = nA > nB ? seqA : seqB;
    const std::u16string_view b = nA > nB ? seqB : seqA;
    // Every count is at most the shorter length, itself limited to kMaxTextLength, so 16-bit cells
    // cannot overflow.
    std::vector<std::int16_t> table;
    try {
        // One zero row and one zero column of padding, so the recurrence below needs no edge
        // cases; a failed allocation becomes the out-of-memory error.
        table.assign((a.size() + 1) * (b.size() + 1), 0);
    } catch (const std::bad_alloc &) {
        throw outOfMemoryError();
    }
    const std::size_t w = b.size() + 1;
    // Row i and column j hold the common length of the first i units of a and the first j units of
    // b; on a tie the upper cell is taken, which holds the same value.
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::int16_t &cell = table[i * w + j];
            if (a[i - 1] == b[j - 1])
                cell = static_cast<std::int16_t>(table[(i - 1) * w + (j - 1)] + 1);
            else if (table[(i - 1) * w + j] < table[i * w + (j - 1)])
                cell = table[i * w + (j - 1)];
            else
                cell = table[(i - 1) * w + j];
        }
    }
    const int common = table[a.size() * w + b.size()];
    if (common <= 0)
        return 0.0f;
    // The raw-length methods return before the length-sum check, so they never raise the overflow
    // error for a long pair.
    if (method == u"SSLCS" || method == u"Dmph")
        return static_cast<float>(common);
    if (nA + nB > kMaxLengthSum)
        throw overflowError();
    return scoreFromHundredths(hundredthsFromLcs(common, static_cast<int>(nA), static_cast<int>(nB)));
}

float referenceCompareCellTexts(std::u16string_view textA, std::u16string_view textB)
{
    // Identical texts return 1 before the length checks, so even over-long identical texts raise
    // no error.
    if (textA == textB)
        return 1.0f;
    if (textA.size() > kMaxTextLength || textB.size() > kMaxTextLength)
        throw overflowError();
    return LcsSimilarity(textA, textB);
}

int lcsLength(std::u16string_view a, std::u16string_view b)
{
    return detail::lcsOfPair(a, b);
}

namespace {

// The part of the score shared by the pair and cached scorers: the checks in the reference's order around a
// common-length function.
template <class LcsOf>
int scoreWith(std::u16string_view textA, std::u16string_view textB, LcsOf lcsOf)
{
    if (textA == textB)
        return 100;
    if (textA.size() > kMaxTextLength || textB.size() > kMaxTextLength)
        throw overflowError();
    const int common = lcsOf();
    // A pair with nothing in common scores 0 before the length-sum check, so a too-long pair
    // raises the overflow error only when it shares a unit.
    if (common <= 0)
        return 0;
    if (textA.size() + textB.size() > kMaxLengthSum)
        throw overflowError();
    return hundredthsFromLcs(common, static_cast<int>(textA.size()), static_cast<int>(textB.size()));
}

} // namespace

int scoreHundredths(std::u16string_view textA, std::u16string_view textB)
{
    return scoreWith(textA, textB, [&] { return detail::lcsOfPair(textA, textB); });
}

float CompareCellTexts(std::u16string_view textA, std::u16string_view textB)
{
    return scoreFromHundredths(scoreHundredths(textA, textB));
}

CachedScorer::CachedScorer(std::u16string_view text) : text_(text), table_(text), narrowSlot_(256, 0)
{
    // Slot 0 stands for every unit absent from the text; its count stays 0.
    unitCounts_.push_back(0);
    std::uint32_t next = 1;
    for (char16_t c : text_) {
        std::uint32_t slot;
        if (c < 256) {
            slot = narrowSlot_[c];
            if (slot == 0)
                slot = narrowSlot_[c] = next;
        } else {
            slot = wideSlot_.insert(c, next);
        }
        // A unit seen for the first time gets slot next, so getting next back means a new unit.
        // For "abca": a=1, b=2, c=3 and counts [0, 2, 1, 1].
        if (slot == next) {
            ++next;
            unitCounts_.push_back(0);
        }
        ++unitCounts_[slot];
    }
}

int CachedScorer::lcsLength(std::u16string_view other) const
{
    return detail::lcsBlocks(table_, other);
}

int CachedScorer::hundredths(std::u16string_view other) const
{
    return scoreWith(text_, other, [&] { return lcsLength(other); });
}

bool CachedScorer::unitCountsAllow(std::u16string_view other, long long needed) const
{
    // The common length is at most the sum over units of the smaller of the two counts: take each unit of other
    // from what the text still has.
    constexpr std::size_t kStackSlots = 256;
    std::uint32_t stackLeft[kStackSlots];
    std::vector<std::uint32_t> heapLeft;
    std::uint32_t *left = stackLeft;
    // The stack buffer holds up to 256 slots, slot 0 included; larger alphabets copy the counts to
    // the heap.
    if (unitCounts_.size() > kStackSlots) {
        heapLeft.assign(unitCounts_.begin(), unitCounts_.end());
        left = heapLeft.data();
    } else {
        std::copy(unitCounts_.begin(), unitCounts_.end(), stackLeft);
    }
    long long common = 0;
    for (char16_t c : other) {
        const std::uint32_t slot = c < 256 ? narrowSlot_[c] : wideSlot_.find(c);
        // Units of other that the text lacks land in slot 0 and add nothing. Text "abca" against
        // "aab" takes a, a, b, giving 3.
        const std::uint32_t take = left[slot] > 0 ? 1 : 0;
        left[slot] -= take;
        common += take;
    }
    return common >= needed;
}

bool CachedScorer::reaches(std::u16string_view other, int minHundredths) const
{
    // Checks run in the order scoreWith uses, so reaches raises exactly the errors hundredths
    // would.
    if (other == text_)
        return minHundredths <= 100;
    if (text_.size() > kMaxTextLength || other.size() > kMaxTextLength)
        throw overflowError();
    const std::size_t lengthSum = text_.size() + other.size();
    // Beyond the sum limit the full score decides: 0 when nothing is shared, else the overflow
    // error.
    if (lengthSum > kMaxLengthSum)
        return hundredths(other) >= minHundredths; // zero or the overflow error
    if (minHundredths <= 0)
        return true;
    if (minHundredths > 100)
        return false;
    const long long needed = detail::requiredLcs(static_cast<long long>(lengthSum), minHundredths);
    // The common length can never exceed the shorter text, so a shorter text than needed cannot
    // reach the threshold.
    if (static_cast<long long>(std::min(text_.size(), other.size())) < needed)
        return false;
    if (!unitCountsAllow(other, needed))
        return false;
    // Only pairs that pass both cheap bounds pay for the bit-parallel pass.
    return detail::lcsReachesBlocks(table_, other, static_cast<int>(needed));
}

} // namespace veltrane::engine
