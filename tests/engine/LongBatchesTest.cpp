// The long batches against the pair scorer: random candidates of 65..255 units built into batches and scanned on
// each path the processor has, with thresholds at, above and below every candidate's true common length.
#include "engine/detail/BitParallelLcs.h"
#include "engine/detail/LongBatches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace veltrane::engine::detail {
namespace {

using Scan = void (*)(const BatchStore &, const CandidateBatch *, std::size_t, const std::uint32_t *, std::uint32_t,
                      const BatchQuery &, std::vector<std::uint32_t> &);

struct LongPath
{
    const char *name;
    Scan scan;
    bool (*available)();
};

void PrintTo(const LongPath &path, std::ostream *os)
{
    *os << path.name;
}

class LongBatchesTest : public testing::TestWithParam<LongPath>
{
protected:
    void SetUp() override
    {
        if (!GetParam().available())
            GTEST_SKIP() << "this processor has no " << GetParam().name;
    }
};

struct Case
{
    const char *what;
    std::size_t length;
    std::size_t count;
    std::u32string alphabet; // a letter listed several times comes up that much more often
    std::uint32_t directLimit; // dense numbers from here on are rare units
};

std::u32string codePoints(char32_t first, std::size_t count)
{
    std::u32string points;
    for (std::size_t i = 0; i < count; ++i)
        points += static_cast<char32_t>(first + i);
    return points;
}

void appendUtf16(std::u16string &text, char32_t c)
{
    if (c < 0x10000) {
        text += static_cast<char16_t>(c);
    } else {
        text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

// A text of exactly length units; next(i) gives its i-th letter. A pair that would run past the end gives way to
// a blank.
template <class Next>
std::u16string textOf(std::size_t length, Next next)
{
    std::u16string text;
    for (std::size_t i = 0; text.size() < length; ++i) {
        const char32_t c = next(i);
        if (c >= 0x10000 && text.size() + 2 > length)
            text += u' ';
        else
            appendUtf16(text, c);
    }
    return text;
}

// The candidates: the alphabet's letters in turn (all distinct where the alphabet is large enough), the same with
// its first unit changed to the last letter (which it lacks when the alphabet is larger than the length: at 255
// units, one unit too many for a batch), then random texts, half of them near copies of an earlier one.
std::vector<std::u16string> candidatesFor(const Case &c, std::mt19937 &random)
{
    std::vector<std::u16string> texts;
    texts.push_back(textOf(c.length, [&](std::size_t i) { return c.alphabet[i % c.alphabet.size()]; }));
    texts.push_back(texts[0]);
    texts[1][0] = textOf(1, [&](std::size_t) { return c.alphabet.back(); })[0];
    while (texts.size() < c.count) {
        if (random() % 2 == 0) {
            std::u16string text = texts[random() % texts.size()];
            for (int e = 0; e < 4; ++e)
                text[random() % text.size()] = text[random() % text.size()];
            texts.push_back(text);
        } else {
            texts.push_back(textOf(c.length, [&](std::size_t) { return c.alphabet[random() % c.alphabet.size()]; }));
        }
    }
    return texts;
}

// The queries: a candidate itself, a near copy with units no candidate has, shorter and longer random texts,
// the empty text.
std::vector<std::u16string> queriesFor(const Case &c, const std::vector<std::u16string> &candidates,
                                       std::mt19937 &random)
{
    const auto randomText = [&](std::size_t length) {
        return textOf(length, [&](std::size_t) { return c.alphabet[random() % c.alphabet.size()]; });
    };
    std::u16string nearCopy = candidates[1];
    for (int e = 0; e < 6; ++e) {
        nearCopy.erase(random() % nearCopy.size(), 1);
        nearCopy.insert(random() % nearCopy.size(), 1, static_cast<char16_t>(0xE000 + e));
    }
    return {candidates[0], nearCopy, randomText(12), randomText(c.length - 20), randomText(c.length + 140), u""};
}

// Dense unit numbers over the candidates, most frequent first, as the matcher numbers them.
struct Numbering
{
    std::vector<std::uint32_t> unitId = std::vector<std::uint32_t>(65536, 0);
    std::uint32_t count = 0;
    std::uint32_t directIds = 0;
};

Numbering numberUnits(const std::vector<std::u16string> &texts, std::uint32_t directLimit)
{
    Numbering numbering;
    numbering.count = detail::numberUnits(texts, numbering.unitId);
    numbering.directIds = std::min(numbering.count + 1, directLimit);
    return numbering;
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"two letters, shortest length", 65, 17, U"ab", 1024},
        {"one letter: carries through whole words of ones", 130, 9, U"a", 1024},
        {"long runs of one letter", 200, 40, U"aaaaaaaaaaaaaaab", 1024},
        {"words of three words exactly", 192, 37, U"abcdefghijklmnopqrstuvwxyz   ,.", 1024},
        {"small alphabet through the rare lookup", 129, 33, U"abcd", 3},
        {"more than a thousand units", 200, 40, codePoints(0x4E00, 3000), 1024},
        {"255 distinct units in one candidate", 255, 12, codePoints(0x3400, 5000), 1024},
        {"surrogate pairs", 100, 35, U"ab \U0001F600\U0001F601\U0001F602\U00020000\U00020001", 1024},
    };
    return all;
}

TEST_P(LongBatchesTest, AgreeWithThePairLcs)
{
    const Scan scan = GetParam().scan;
    std::mt19937 random(2024);
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<std::u16string> candidates = candidatesFor(c, random);
        const Numbering numbering = numberUnits(candidates, c.directLimit);

        // The store already holds other batches, so every offset counts.
        BatchStore store;
        store.directIds = numbering.directIds;
        store.maps.assign(3 * numbering.directIds, 1);
        store.vectors.assign(5, LaneVector{{~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull}});
        store.rare.push_back(RareUnit{numbering.count, 1});
        std::vector<std::uint32_t> group(c.count);
        for (std::uint32_t p = 0; p < c.count; ++p)
            group[p] = p;
        std::vector<CandidateBatch> batches;
        std::vector<std::uint32_t> local(numbering.count + 1, 0);
        buildLongBatches(
            c.length, group, [&](std::uint32_t k) { return std::u16string_view(candidates[k]); }, numbering.unitId,
            store, batches, local);
        EXPECT_EQ(std::count(local.begin(), local.end(), 0u), static_cast<std::ptrdiff_t>(local.size()));
        std::uint32_t position = 0;
        for (const CandidateBatch &batch : batches) {
            ASSERT_EQ(position, batch.firstPosition);
            ASSERT_TRUE(batch.count >= 1 && batch.count <= 8);
            position += batch.count;
        }
        ASSERT_EQ(c.count, position);

        // What the caller gives back for each position: distinct values, so a lane reported for the wrong position
        // shows.
        std::vector<std::uint32_t> groupIndices;
        for (std::uint32_t p = 0; p < c.count; ++p)
            groupIndices.push_back(7000 + 3 * p);
        const std::vector<std::uint32_t> firstPositions = {0, 1, 7, 8, 9, static_cast<std::uint32_t>(c.count - 1),
                                                           static_cast<std::uint32_t>(c.count)};

        for (const std::u16string &text : queriesFor(c, candidates, random)) {
            std::vector<std::uint32_t> ids;
            BatchQuery query;
            for (char16_t unit : text) {
                const std::uint32_t id = numbering.unitId[unit];
                if (id != 0) {
                    ids.push_back(id);
                    query.hasRare |= id >= numbering.directIds;
                }
            }
            query.ids = ids.data();
            query.idCount = ids.size();
            query.laneBits = longLaneBitsFor(c.length);

            std::vector<int> lcs;
            std::vector<int> neededs = {1};
            for (const std::u16string &candidate : candidates) {
                lcs.push_back(lcsOfPair(text, candidate));
                for (int needed : {lcs.back() - 1, lcs.back(), lcs.back() + 1})
                    if (needed >= 1)
                        neededs.push_back(needed);
            }
            std::sort(neededs.begin(), neededs.end());
            neededs.erase(std::unique(neededs.begin(), neededs.end()), neededs.end());

            // Each threshold from one of the first positions, scanned in one call or one call per batch (as a
            // caller scanning a stretch at a time does).
            for (std::size_t t = 0; t < neededs.size(); ++t) {
                query.needed = neededs[t];
                const std::uint32_t first = firstPositions[t % firstPositions.size()];
                std::vector<std::uint32_t> expected;
                for (std::uint32_t p = first; p < c.count; ++p)
                    if (lcs[p] >= query.needed)
                        expected.push_back(groupIndices[p]);
                std::vector<std::uint32_t> found;
                if (t % 2 == 0) {
                    scan(store, batches.data(), batches.size(), groupIndices.data(), first, query, found);
                } else {
                    for (const CandidateBatch &batch : batches)
                        scan(store, &batch, 1, groupIndices.data(), first, query, found);
                }
                std::sort(found.begin(), found.end());
                ASSERT_EQ(expected, found) << "query of " << text.size() << " units, needed " << query.needed
                                           << ", from position " << first;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LongBatchesTest,
                         testing::Values(LongPath{"Portable", scanLongBatchesScalar, [] { return true; }},
                                         LongPath{"Avx2", scanLongBatchesAvx2, avx2Available},
                                         LongPath{"Avx512", scanLongBatchesAvx512, avx512Available}),
                         [](const testing::TestParamInfo<LongPath> &info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrane::engine::detail
