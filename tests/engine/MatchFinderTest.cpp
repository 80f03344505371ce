// One-against-many matching against brute force: every candidate scored with the pair scorer, on each path the
// processor has (portable, AVX2, AVX-512), one query at a time and several at once.
#include "engine/MatchFinder.h"
#include "engine/Similarity.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace veltrane::engine {
namespace {

// Runs a test body once on each path the machine has.
class MatchFinderTest : public testing::TestWithParam<MatchFinder::Path>
{
protected:
    // forcePath returns false when this processor lacks the requested path. The instance is then
    // skipped instead of failed, so a machine without AVX-512 reports those runs as skipped.
    void SetUp() override
    {
        if (!MatchFinder::forcePath(GetParam()))
            GTEST_SKIP() << "this processor has no " << MatchFinder::pathName(GetParam());
    }
    // Passing nullopt clears the forced path, so a path forced for one test does not carry over
    // into the next test in the same process.
    void TearDown() override { MatchFinder::forcePath(std::nullopt); }
};

// The indexes k >= first whose pair with query reaches minHundredths, scored one by one; a pair that raises the
// overflow error never matches.
std::vector<std::uint32_t> bruteForce(const std::vector<std::u16string> &texts, std::u16string_view query,
                                      int minHundredths, std::uint32_t first)
{
    // Indexes are pushed in increasing k, so the result is already sorted. The finder's output is
    // sorted before it is compared with this list.
    std::vector<std::uint32_t> result;
    // When first is at or past texts.size(), the loop never runs and the expected list is empty.
    // The callers draw such starts on purpose.
    for (std::uint32_t k = first; k < texts.size(); ++k) {
        // scoreHundredths throws Error when the pair overflows. The catch leaves that index out,
        // which is the behaviour the finder must reproduce.
        try {
            if (scoreHundredths(query, texts[k]) >= minHundredths)
                result.push_back(k);
        } catch (const Error &) {
        }
    }
    return result;
}

// findMatches makes no ordering promise that the tests rely on. Sorting here lets an exact vector
// comparison with bruteForce decide the result.
std::vector<std::uint32_t> find(const MatchFinder &finder, std::u16string_view query, int minHundredths,
                                std::uint32_t first)
{
    std::vector<std::uint32_t> found;
    finder.findMatches(query, minHundredths, first, found);
    std::sort(found.begin(), found.end());
    return found;
}

// The views point into texts, so texts must outlive any MatchFinder built from them. Every caller
// here keeps the strings alive for the whole test.
std::vector<std::u16string_view> views(const std::vector<std::u16string> &texts)
{
    return std::vector<std::u16string_view>(texts.begin(), texts.end());
}

// Random texts of every length class, many of them edits of earlier ones, from the given units.
std::vector<std::u16string> randomTexts(std::mt19937 &random, std::size_t count, const std::u16string &units)
{
    std::vector<std::u16string> texts;
    for (std::size_t i = 0; i < count; ++i) {
        // After the first text, about half of the texts copy an earlier one and apply 0 to 3
        // random edits. These near duplicates give the high scores that the 75 to 100 thresholds
        // need.
        if (!texts.empty() && random() % 2 == 0) {
            std::u16string text = texts[random() % texts.size()];
            const std::size_t edits = random() % 4;
            // The edit loop also stops when the text has become empty, because random() %
            // text.size() would divide by zero.
            for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
                const std::size_t at = random() % text.size();
                switch (random() % 3) {
                case 0: text[at] = units[random() % units.size()]; break;
                case 1: text.erase(at, 1); break;
                // at is always below the size, so an insertion goes before an existing unit and
                // never at the very end.
                default: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), units[random() % units.size()]);
                }
            }
            texts.push_back(text);
            continue;
        }
        std::size_t length;
        // Out of 10 draws, 1 gives 0 to 2 units and 1 gives 1 to 8. Two give 9 to 16, three give
        // 17 to 32, two give 33 to 64, and one gives 60 to 319. Together these cover the short,
        // word-sized and long classes.
        switch (random() % 10) {
        case 0: length = random() % 3; break;
        case 1: length = 1 + random() % 8; break;
        case 2:
        case 3: length = 9 + random() % 8; break;
        case 4:
        case 5:
        case 6: length = 17 + random() % 16; break;
        case 7:
        case 8: length = 33 + random() % 32; break;
        default: length = 60 + random() % 260; break; // long batches up to 255 units, then one by one
        }
        std::u16string text;
        for (std::size_t j = 0; j < length; ++j)
            text += units[random() % units.size()];
        texts.push_back(text);
    }
    return texts;
}

void expectSameAsBruteForce(const std::vector<std::u16string> &texts, const std::vector<std::u16string> &queries,
                            std::mt19937 &random)
{
    // One finder serves both phases. The batched call and the single calls are therefore checked
    // against the same indexed candidates.
    const MatchFinder finder(views(texts));
    ASSERT_EQ(texts.size(), finder.size());
    // All queries at once, each from its own first candidate, against one call per query.
    for (int threshold : {0, 1, 50, 75, 100}) {
        // lists is sized before any request takes &lists[k] and is never resized afterwards, so
        // the pointers stay valid through findMatches.
        std::vector<std::vector<std::uint32_t>> lists(queries.size());
        std::vector<MatchFinder::Request> requests;
        for (std::size_t k = 0; k < queries.size(); ++k)
            requests.push_back({queries[k], static_cast<std::uint32_t>(random() % (texts.size() + 2)), &lists[k]});
        finder.findMatches(requests, threshold);
        for (std::size_t k = 0; k < queries.size(); ++k) {
            std::sort(lists[k].begin(), lists[k].end());
            if (lists[k] != bruteForce(texts, queries[k], threshold, requests[k].firstCandidate)) {
                ADD_FAILURE() << "query " << k << " of a call with " << queries.size() << ", threshold " << threshold;
                // Stopping at the first mismatch keeps one bad case from flooding the output with
                // hundreds of failures.
                return;
            }
        }
    }
    for (const std::u16string &query : queries) {
        // -5 and 101 lie outside the 0 to 100 range. 74, 75 and 76 sit on either side of a
        // half-hundredth rounding boundary.
        for (int threshold : {-5, 0, 1, 40, 67, 74, 75, 76, 90, 99, 100, 101}) {
            const std::uint32_t first = static_cast<std::uint32_t>(random() % (texts.size() + 2));
            // Each threshold is checked from index 0 and again from a random start, so both a full
            // scan and a partial scan are covered.
            for (std::uint32_t from : {0u, first}) {
                const auto expected = bruteForce(texts, query, threshold, from);
                const auto found = find(finder, query, threshold, from);
                if (expected != found) {
                    ADD_FAILURE() << "query of " << query.size() << " units, threshold " << threshold << ", from "
                                  << from << ": " << found.size() << " found, " << expected.size() << " expected";
                    return;
                }
            }
        }
    }
}

TEST_P(MatchFinderTest, AgreesWithBruteForceOnRandomSets)
{
    std::mt19937 random(4242);
    // Repeated units such as 'a' and 'e' are drawn more often than the others, which makes shared
    // units and long common runs likelier.
    const std::u16string narrow = u"aabcdeeiklmnorst ,.-0129AMS\u00E9\u00FC";
    // units[...] picks single code units. The two halves of the surrogate pair are therefore drawn
    // independently, and lone halves end up in the texts.
    const std::u16string mixed = u"abcde \u00E9\u0141\u4E2D\U0001F600";
    for (const std::u16string *units : {&narrow, &mixed}) {
        const auto texts = randomTexts(random, 600, *units);
        // Queries: the texts themselves (the within-one-range pattern) and fresh ones.
        std::vector<std::u16string> queries(texts.begin(), texts.begin() + 60);
        const auto fresh = randomTexts(random, 40, *units);
        queries.insert(queries.end(), fresh.begin(), fresh.end());
        // An empty query scores 100 against empty candidates and 0 against all others.
        queries.push_back(u"");
        queries.push_back(u"zzzz"); // units no candidate has
        expectSameAsBruteForce(texts, queries, random);
    }
}

TEST_P(MatchFinderTest, ManyDistinctUnitsSplitBatchesAndTakeTheRareLookup)
{
    std::mt19937 random(99);
    // 32 texts of 8 units, all different, would fill one batch with 256 units: more than a batch can number.
    std::vector<std::u16string> distinct;
    // The loop builds 64 texts of 8 consecutive units each, 512 units in all. No unit appears in
    // two of these texts.
    for (char16_t i = 0; i < 64 * 8; i += 8) {
        std::u16string text;
        for (char16_t j = 0; j < 8; ++j)
            text += static_cast<char16_t>(0x3400 + i + j);
        distinct.push_back(text);
    }
    for (int i = 0; i < 20; ++i) {
        std::u16string text = distinct[random() % distinct.size()];
        // The replacement unit comes from the same 512-unit range, so each copy shares 7 of its 8
        // units with its source text.
        text[random() % text.size()] = static_cast<char16_t>(0x3400 + random() % 512);
        distinct.push_back(text);
    }
    // The same list serves as both candidates and queries, so every query meets itself and its
    // edited copies.
    expectSameAsBruteForce(distinct, distinct, random);

    // More than a thousand distinct units overall, so the rarer ones are looked up in each batch's list.
    std::vector<std::u16string> texts;
    for (int i = 0; i < 400; ++i) {
        std::u16string text;
        // Even i gives lengths 1 to 8 and odd i gives lengths 1 to 40. This mixes batch-sized
        // texts with longer ones.
        const std::size_t length = 1 + random() % (i % 2 == 0 ? 8 : 40);
        for (std::size_t j = 0; j < length; ++j)
            text += static_cast<char16_t>(0x4E00 + random() % 3000);
        texts.push_back(text);
    }
    for (int i = 0; i < 200; ++i) {
        std::u16string text = texts[random() % texts.size()];
        // Overwriting one unit of a random earlier text gives a near copy that scores high against
        // its source.
        text[random() % text.size()] = static_cast<char16_t>(0x4E00 + random() % 3000);
        texts.push_back(text);
    }
    // Indexes 350 to 449 take 50 of the original texts and 50 of the edited copies as queries.
    std::vector<std::u16string> queries(texts.begin() + 350, texts.begin() + 450);
    expectSameAsBruteForce(texts, queries, random);
}

TEST_P(MatchFinderTest, ManyCandidatesOfOneLengthAreScannedAStretchAtATime)
{
    // Thousands of texts of a few lengths fill far more batches than one stretch holds.
    std::mt19937 random(7);
    std::vector<std::u16string> texts;
    for (int i = 0; i < 5000; ++i) {
        std::u16string text;
        // Only lengths 9 to 12 occur, and the alphabet has 6 letters. Each length therefore
        // collects more than a thousand candidates.
        const std::size_t length = 9 + random() % 4;
        for (std::size_t j = 0; j < length; ++j)
            text += static_cast<char16_t>(u'a' + random() % 6);
        texts.push_back(text);
    }
    // These 40 queries are themselves candidates, so each one has at least its own copy as a
    // match.
    std::vector<std::u16string> queries(texts.begin() + 2000, texts.begin() + 2040);
    expectSameAsBruteForce(texts, queries, random);
}

TEST_P(MatchFinderTest, EmptyTextsAndEdgeThresholds)
{
    // Index 5 duplicates index 1, index 4 differs only in case, and indexes 0 and 3 are empty.
    const std::vector<std::u16string> texts = {u"", u"Smith", u"Smyth", u"", u"smith", u"Smith"};
    const MatchFinder finder(views(texts));
    EXPECT_EQ(u"Smyth", finder.text(2));
    using V = std::vector<std::uint32_t>;
    // Smyth and smith each keep 4 of the 5 units of Smith. 2 * 4 / (5 + 5) gives exactly 80.
    EXPECT_EQ((V{1, 2, 4, 5}), find(finder, u"Smith", 80, 0));
    // At 81, only the two identical texts, at 1 and 5, remain.
    EXPECT_EQ((V{1, 5}), find(finder, u"Smith", 81, 0));
    // Starting at 2 excludes index 1, which leaves only the duplicate at 5.
    EXPECT_EQ((V{5}), find(finder, u"Smith", 100, 2));
    EXPECT_EQ((V{}), find(finder, u"Smith", 101, 0));
    // Threshold 0 accepts every candidate from index 2 on, including empty index 3, which scores
    // 0.
    EXPECT_EQ((V{2, 3, 4, 5}), find(finder, u"Smith", 0, 2));
    EXPECT_EQ((V{0, 3}), find(finder, u"", 100, 0)); // empty texts are identical
    // Starting at 1 skips empty index 0, and empty against empty scores 100.
    EXPECT_EQ((V{3}), find(finder, u"", 1, 1));
    // A start equal to the number of candidates gives no matches.
    EXPECT_EQ((V{}), find(finder, u"Smith", 75, 6));
    // A finder with no candidates returns an empty list for any query.
    const MatchFinder none({});
    EXPECT_EQ((V{}), find(none, u"Smith", 0, 0));
}

TEST_P(MatchFinderTest, PairsBeyondTheLengthSumMatchOnlyWhenIdentical)
{
    const std::u16string big(20000, u'a');
    std::u16string nearlyBig = big;
    nearlyBig[5] = u'b';
    const std::vector<std::u16string> texts = {big, nearlyBig, std::u16string(12000, u'a'), u"aaa", big};
    const MatchFinder finder(views(texts));
    using V = std::vector<std::uint32_t>;
    // Index 1 is left out: together with the query it holds 40000 units, past the 32767 sum, and
    // it is not identical. Indexes 0 and 4 match because they are identical.
    EXPECT_EQ((V{0, 2, 4}), find(finder, big, 50, 0)); // 20000 + 12000 is still within the limit
    // At threshold 0, "aaa" is also accepted, since a low score still reaches 0. Index 1 stays out
    // because an overflowing pair never matches.
    EXPECT_EQ((V{0, 2, 3, 4}), find(finder, big, 0, 0));
    // Against every other candidate nearlyBig either overflows or falls below 90, so only its own
    // index matches.
    EXPECT_EQ((V{1}), find(finder, nearlyBig, 90, 0));
}

INSTANTIATE_TEST_SUITE_P(Paths, MatchFinderTest,
                         testing::Values(MatchFinder::Path::Portable, MatchFinder::Path::Avx2,
                                         MatchFinder::Path::Avx512),
                         [](const testing::TestParamInfo<MatchFinder::Path> &info) {
                             // Test names may hold only letters, digits and underscores. The
                             // hyphen in "AVX-512" therefore cannot be used, and each path gets a
                             // fixed name instead.
                             const std::string name = MatchFinder::pathName(info.param);
                             return name == "AVX-512" ? std::string("Avx512") : name == "AVX2" ? "Avx2" : "Portable";
                         });

} // namespace
} // namespace veltrane::engine
