// The similarity measure: the reference table, the fast pair scorer, the cached scorer and its cut-off form agree
// on every score, including the rounding at half hundredths and the 16-bit overflow.
#include "engine/MatchFinder.h"
#include "engine/Similarity.h"
#include "engine/detail/BitParallelLcs.h"
#include "engine/detail/PatternTable.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace veltrane::engine {
namespace {

std::u16string repeat(char16_t c, std::size_t n)
{
    return std::u16string(n, c);
}

// A readable form of a text for failure messages: printable ASCII as is, everything else as \uXXXX.
std::string printable(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

std::uint32_t bits(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

// Scores one pair through every path and requires the same result everywhere: the reference table, the pair
// scorer, the one-word and several-word passes, the cached scorer in both directions, the cut-off form at
// thresholds around the true score, and the one-against-many finder on both of its paths. Texts within the limits.
void expectAgreement(std::u16string_view a, std::u16string_view b)
{
    SCOPED_TRACE("a = \"" + printable(a) + "\" (" + std::to_string(a.size()) + " units), b = \"" + printable(b) +
                 "\" (" + std::to_string(b.size()) + " units)");
    const float reference = referenceCompareCellTexts(a, b);
    const int hundredths = scoreHundredths(a, b);
    ASSERT_EQ(bits(reference), bits(scoreFromHundredths(hundredths)));
    EXPECT_EQ(bits(reference), bits(CompareCellTexts(a, b)));
    EXPECT_EQ(hundredths, scoreHundredths(b, a));

    const int common = static_cast<int>(LcsSimilarity(a, b, u"SSLCS"));
    EXPECT_EQ(common, lcsLength(a, b));
    EXPECT_EQ(common, detail::lcsBlocks(detail::PatternTable(a, 3), b)) << "several-word pass";
    if (a.size() <= 64) {
        EXPECT_EQ(common, detail::lcsOneWord(detail::PatternTable(a), b)) << "one-word pass";
    }

    const CachedScorer cachedA(a);
    const CachedScorer cachedB(b);
    EXPECT_EQ(common, cachedA.lcsLength(b));
    EXPECT_EQ(common, cachedB.lcsLength(a));
    EXPECT_EQ(hundredths, cachedA.hundredths(b));
    EXPECT_EQ(hundredths, cachedB.hundredths(a));
    for (int threshold : {hundredths - 1, hundredths, hundredths + 1}) {
        const bool expected = hundredths >= threshold;
        EXPECT_EQ(expected, cachedA.reaches(b, threshold)) << "threshold " << threshold;
        EXPECT_EQ(expected, cachedB.reaches(a, threshold)) << "threshold " << threshold;
    }
    for (MatchFinder::Path path : {MatchFinder::Path::Portable, MatchFinder::Path::Avx2, MatchFinder::Path::Avx512}) {
        if (!MatchFinder::forcePath(path))
            continue;
        const MatchFinder finder(std::vector<std::u16string_view>{b});
        for (int threshold : {hundredths - 1, hundredths, hundredths + 1}) {
            std::vector<std::uint32_t> found;
            finder.findMatches(a, threshold, 0, found);
            EXPECT_EQ(hundredths >= threshold, !found.empty())
                << "finder, threshold " << threshold << ", " << MatchFinder::pathName(path) << " path";
        }
    }
    MatchFinder::forcePath(std::nullopt);
}

TEST(SimilarityTest, ExamplesScoreAsDocumented)
{
    struct Case
    {
        std::u16string a;
        std::u16string b;
        float score;
    };
    const std::vector<Case> cases = {
        {u"Smith", u"Smyth", 0.8f},
        {u"abc", u"abc", 1.0f},
        {u"Smith", u"smith", 0.8f},
        {u"abc", u"abd", 0.67f},
        {u"abcd", u"abce", 0.75f},
        {u"abcdefg", u"abcdefh", 0.86f},
        {u"ab", u"ba", 0.5f},
        {u"a", u"b", 0.0f},
        {u"abc", u"", 0.0f},
        {u"", u"", 1.0f},
        {repeat(u'x', 300), repeat(u'y', 150) + u"x", 0.0f}, // 1 / 225.5 rounds to 0
        // Exact halves round up: 2 * 1 / 16 = 0.125 and 2 * 57 / 400 = 0.285.
        {u"abbbbbbb", u"accccccc", 0.13f},
        {repeat(u'x', 57) + repeat(u'y', 143), repeat(u'x', 57) + repeat(u'z', 143), 0.29f},
        // 2 * 149 / 400 = 0.745 rounds to 0.75, so this pair reaches 75 percent.
        {repeat(u'x', 149) + repeat(u'y', 51), repeat(u'x', 149) + repeat(u'z', 51), 0.75f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(printable(c.a) + " / " + printable(c.b));
        EXPECT_EQ(bits(c.score), bits(referenceCompareCellTexts(c.a, c.b)));
        EXPECT_EQ(bits(c.score), bits(CompareCellTexts(c.a, c.b)));
        EXPECT_EQ(bits(c.score), bits(CompareCellTexts(c.b, c.a)));
        expectAgreement(c.a, c.b);
    }
    EXPECT_TRUE(CachedScorer(repeat(u'x', 149) + repeat(u'y', 51)).reaches(repeat(u'x', 149) + repeat(u'z', 51), 75));
}

TEST(SimilarityTest, RoundingIsHalfUpOnTheExactFraction)
{
    struct Case
    {
        int lcs, lenA, lenB, hundredths;
    };
    for (const Case &c : std::vector<Case>{{1, 8, 8, 13},
                                           {57, 200, 200, 29},
                                           {149, 200, 200, 75},
                                           {1, 150, 301, 0},
                                           {2, 3, 3, 67},
                                           {1, 2, 2, 50},
                                           {5, 5, 5, 100},
                                           {29, 40, 40, 73}}) {
        EXPECT_EQ(c.hundredths, hundredthsFromLcs(c.lcs, c.lenA, c.lenB)) << c.lcs << "/" << c.lenA << "+" << c.lenB;
    }
    // The single-precision score is what reading the rounded text back gives.
    EXPECT_EQ(bits(0.29f), bits(scoreFromHundredths(29)));
    EXPECT_EQ(bits(1.0f), bits(scoreFromHundredths(100)));
    EXPECT_EQ(bits(0.0f), bits(scoreFromHundredths(0)));
}

TEST(SimilarityTest, MethodReturnsTheRawCommonLength)
{
    EXPECT_EQ(4.0f, LcsSimilarity(u"Smith", u"Smyth", u"SSLCS"));
    EXPECT_EQ(4.0f, LcsSimilarity(u"Smith", u"Smyth", u"Dmph"));
    EXPECT_EQ(0.8f, LcsSimilarity(u"Smith", u"Smyth", u"sslcs")); // the method is compared exactly
    EXPECT_EQ(0.8f, LcsSimilarity(u"Smith", u"Smyth"));
    EXPECT_EQ(0.0f, LcsSimilarity(u"abc", u"xyz", u"SSLCS"));
    EXPECT_EQ(0.0f, LcsSimilarity(u"abc", u"xyz", u"Dmph"));
    // Two sequences of more than 32767 elements in total give their length; only the ratio overflows.
    EXPECT_EQ(400.0f, LcsSimilarity(repeat(u'a', 32400), repeat(u'a', 400), u"SSLCS"));
}

TEST(SimilarityTest, OverflowFollowsTheSixteenBitCounts)
{
    const auto expectOverflow = [](std::u16string_view a, std::u16string_view b) {
        SCOPED_TRACE(std::to_string(a.size()) + " + " + std::to_string(b.size()));
        for (auto score : {+[](std::u16string_view x, std::u16string_view y) { return referenceCompareCellTexts(x, y); },
                           +[](std::u16string_view x, std::u16string_view y) { return CompareCellTexts(x, y); },
                           +[](std::u16string_view x, std::u16string_view y) {
                               return scoreFromHundredths(CachedScorer(x).hundredths(y));
                           },
                           +[](std::u16string_view x, std::u16string_view y) {
                               return CachedScorer(x).reaches(y, 75) ? 1.0f : 0.0f;
                           }}) {
            try {
                score(a, b);
                ADD_FAILURE() << "no overflow";
            } catch (const Error &e) {
                EXPECT_EQ(errnum::Overflow, e.number());
                EXPECT_EQ("Overflow", e.description());
            }
        }
    };
    const std::u16string tooLong = repeat(u'a', 32768);
    expectOverflow(tooLong, u"a");
    expectOverflow(u"b", tooLong); // a text that is too long overflows even with nothing in common
    expectOverflow(repeat(u'a', 32000), repeat(u'a', 800) + u'b');
    expectOverflow(repeat(u'b', 1) + repeat(u'a', 800), repeat(u'a', 32000));

    // Identical texts score 1 before any length is taken; nothing in common scores 0 before the ratio is formed.
    EXPECT_EQ(1.0f, referenceCompareCellTexts(tooLong, tooLong));
    EXPECT_EQ(1.0f, CompareCellTexts(tooLong, tooLong));
    EXPECT_TRUE(CachedScorer(tooLong).reaches(tooLong, 100));
    EXPECT_EQ(0.0f, referenceCompareCellTexts(repeat(u'a', 32000), repeat(u'b', 800)));
    EXPECT_EQ(0.0f, CompareCellTexts(repeat(u'a', 32000), repeat(u'b', 800)));
    EXPECT_FALSE(CachedScorer(repeat(u'a', 32000)).reaches(repeat(u'b', 800), 0 + 1));
    EXPECT_EQ(0, CachedScorer(repeat(u'b', 800)).hundredths(repeat(u'a', 32000)));
    // A sum of exactly 32767 is still within the limits.
    EXPECT_EQ(0.05f, CompareCellTexts(repeat(u'a', 32000), repeat(u'a', 767)));
    EXPECT_EQ(0.05f, referenceCompareCellTexts(repeat(u'a', 32000), repeat(u'a', 767)));
}

TEST(SimilarityTest, TableWithoutMemoryRaisesOutOfMemory)
{
    // Run in a child process whose address space is capped, so the table of 30000 x 30000 entries cannot be had.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto scoreWithCappedMemory = [] {
        const rlimit limit{512L << 20, 512L << 20};
        setrlimit(RLIMIT_AS, &limit);
        try {
            LcsSimilarity(repeat(u'a', 30000), repeat(u'b', 30000));
        } catch (const Error &e) {
            std::exit(e.number());
        }
        std::exit(0);
    };
    EXPECT_EXIT(scoreWithCappedMemory(), testing::ExitedWithCode(errnum::OutOfMemory), "");
}

TEST(SimilarityTest, PathsAgreeAcrossWordBoundariesAndUnitKinds)
{
    // Lengths around the word size; texts built so that the common part spans the boundaries.
    const std::vector<std::size_t> lengths = {0, 1, 63, 64, 65, 128, 129};
    const std::u16string alphabets[] = {
        u"ab",
        u"abcdefghij",
        u"a\u00E9\u00FC\u00C5b",                  // Latin-1 accents
        u"x\u0141\u0159\u4E2D\u6587",             // units above 255
        u"a\U0001F600\U0001F601b",                // surrogate pairs: two units each
        std::u16string{0xD83D, 0xDE00, 0xDE01, 0xD83D}, // lone and repeated surrogate halves
    };
    std::mt19937 random(7);
    for (const std::u16string &alphabet : alphabets) {
        for (std::size_t lenA : lengths) {
            for (std::size_t lenB : lengths) {
                std::u16string a, b;
                for (std::size_t i = 0; i < lenA; ++i)
                    a += alphabet[random() % alphabet.size()];
                for (std::size_t i = 0; i < lenB; ++i)
                    b += alphabet[random() % alphabet.size()];
                expectAgreement(a, b);
                // A near copy of a, so the high scores and the thresholds near them are exercised too.
                std::u16string c = a;
                if (!c.empty())
                    c[random() % c.size()] = alphabet[random() % alphabet.size()];
                if (lenB % 2 == 1)
                    c.insert(c.begin() + static_cast<std::ptrdiff_t>(random() % (c.size() + 1)), alphabet[0]);
                expectAgreement(a, c);
            }
        }
    }
    expectAgreement(u"caf\u00E9 M\u00FCller", u"Cafe Muller");
    expectAgreement(u"\U0001F600 smile", u"\U0001F601 smile");
}

// Random pairs of every length class and unit kind, many of them near copies; the fixed seed makes a failure
// reproducible and the trace prints both texts.
TEST(SimilarityTest, RandomPairsAgreeWithTheReference)
{
    std::mt19937 random(20240531);
    const std::u16string pool = u"aaaeeeiinnrsst  ,.-0123AEMS\u00E9\u00FC\u00DF\u0141\u4E2D\U0001F600";
    const auto randomText = [&](std::size_t length, std::size_t alphabetSize) {
        std::u16string text;
        for (std::size_t i = 0; i < length; ++i)
            text += pool[random() % alphabetSize];
        return text;
    };
    const auto randomLength = [&] {
        switch (random() % 8) {
        case 0: return static_cast<std::size_t>(random() % 4);
        case 1:
        case 2:
        case 3: return static_cast<std::size_t>(random() % 40);
        case 4:
        case 5: return static_cast<std::size_t>(50 + random() % 30);
        case 6: return static_cast<std::size_t>(100 + random() % 200);
        default: return static_cast<std::size_t>(1000 + random() % 120);
        }
    };
    for (int round = 0; round < 3000; ++round) {
        const std::size_t alphabetSize = 2 + random() % (pool.size() - 1);
        const std::u16string a = randomText(randomLength(), alphabetSize);
        std::u16string b;
        if (random() % 2 == 0) {
            b = randomText(randomLength(), alphabetSize);
        } else {
            // Edit a little: replace, delete and insert a few units.
            b = a;
            const std::size_t edits = 1 + random() % (1 + b.size() / 8);
            for (std::size_t e = 0; e < edits; ++e) {
                const std::size_t at = b.empty() ? 0 : random() % b.size();
                switch (random() % 3) {
                case 0:
                    if (!b.empty())
                        b[at] = pool[random() % alphabetSize];
                    break;
                case 1:
                    if (!b.empty())
                        b.erase(at, 1);
                    break;
                default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), pool[random() % alphabetSize]);
                }
            }
        }
        expectAgreement(a, b);
        if (testing::Test::HasFailure())
            return;
    }
}

TEST(SimilarityTest, MinimumHundredthsOfAPercentage)
{
    EXPECT_EQ(75, minimumHundredths(75.0f));
    EXPECT_EQ(75, minimumHundredths(74.5f));
    EXPECT_EQ(1, minimumHundredths(0.5f));
    EXPECT_EQ(0, minimumHundredths(0.0f));
    EXPECT_EQ(0, minimumHundredths(-3.0f));
    EXPECT_EQ(100, minimumHundredths(100.0f));
    EXPECT_EQ(101, minimumHundredths(100.5f));
    // No score compares as reaching a percentage that is not a number.
    EXPECT_EQ(101, minimumHundredths(std::numeric_limits<float>::quiet_NaN()));
}

} // namespace
} // namespace veltrane::engine
