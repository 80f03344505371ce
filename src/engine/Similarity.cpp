// The similarity measure: the reference table implementation and the scoring entry points.
#include "Similarity.h"

#include "host/Error.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace veltrane::engine {

int hundredthsFromLcs(int lcs, int lenA, int lenB)
{
    // ratio = 2 lcs / den; hundredths = floor(100 * ratio + 1/2) = floor((400 lcs + den) / (2 den))
    const long long den = static_cast<long long>(lenA) + lenB;
    return static_cast<int>((400LL * lcs + den) / (2 * den));
}

float scoreFromHundredths(int hundredths)
{
    return static_cast<float>(hundredths) / 100.0f;
}

int minimumHundredths(float percent)
{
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
    std::vector<std::int16_t> table;
    try {
        table.assign((a.size() + 1) * (b.size() + 1), 0);
    } catch (const std::bad_alloc &) {
        throw outOfMemoryError();
    }
    const std::size_t w = b.size() + 1;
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
    if (method == u"SSLCS" || method == u"Dmph")
        return static_cast<float>(common);
    if (nA + nB > kMaxLengthSum)
        throw overflowError();
    return scoreFromHundredths(hundredthsFromLcs(common, static_cast<int>(nA), static_cast<int>(nB)));
}

float referenceCompareCellTexts(std::u16string_view textA, std::u16string_view textB)
{
    if (textA == textB)
        return 1.0f;
    if (textA.size() > kMaxTextLength || textB.size() > kMaxTextLength)
        throw overflowError();
    return LcsSimilarity(textA, textB);
}

// Placeholder fast path: the bit-parallel scorer replaces these.
int lcsLength(std::u16string_view a, std::u16string_view b)
{
    return static_cast<int>(LcsSimilarity(a, b, u"SSLCS"));
}

int scoreHundredths(std::u16string_view textA, std::u16string_view textB)
{
    if (textA == textB)
        return 100;
    if (textA.size() > kMaxTextLength || textB.size() > kMaxTextLength)
        throw overflowError();
    const int common = lcsLength(textA, textB);
    if (common <= 0)
        return 0;
    if (textA.size() + textB.size() > kMaxLengthSum)
        throw overflowError();
    return hundredthsFromLcs(common, static_cast<int>(textA.size()), static_cast<int>(textB.size()));
}

float CompareCellTexts(std::u16string_view textA, std::u16string_view textB)
{
    return scoreFromHundredths(scoreHundredths(textA, textB));
}

} // namespace veltrane::engine
