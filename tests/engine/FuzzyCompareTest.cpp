// The range comparison on the in-memory host: the worked cases, the colour sequence, the prompts and the reports,
// each run through the plain pair loops and the fast ones.
#include "engine/FuzzyCompare.h"
#include "engine/Marks.h"

#include "host/Error.h"
#include "support/CompareHarness.h"

#include <deque>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <tuple>

namespace veltrane::test {
namespace {

using engine::CompareAlgorithm;
using host::xl::None;

std::vector<FakeCall> concat(std::initializer_list<std::vector<FakeCall>> parts)
{
    std::vector<FakeCall> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class FuzzyCompare : public ::testing::TestWithParam<CompareAlgorithm>
{
protected:
    FuzzyCompare() { h.algorithm = GetParam(); }
    CompareHarness h;
    const std::u16string s1 = u"Sheet1";
};

TEST_P(FuzzyCompare, WithinWorkedCaseHighlightsInnerCellFirstAndSkipsBorderColour)
{
    // apple, apple, aple, pear; then a second group (kiwi, kiwi) to show where the colours went.
    h.world.putColumn(h.kBook, s1, 1, 1, {u"apple", u"apple", u"aple", u"pear", u"kiwi", u"kiwi"});
    h.runWithin(u"A1:A6");

    EXPECT_EQ(h.world.prompts, (std::vector<std::string>{"Please select range", "Please select range"}));
    EXPECT_EQ(h.world.writes,
              concat({highlightWrites(s1, 2, 1, 4, 3), highlightWrites(s1, 1, 1, 4, 3), highlightWrites(s1, 3, 1, 4, 3),
                      highlightWrites(s1, 6, 1, 4, 5), highlightWrites(s1, 5, 1, 4, 5)}));
    EXPECT_EQ(h.cell(s1, 4, 1)->fill, None);
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_EQ(h.texts.modeReads, 1);
    EXPECT_TRUE(h.pointer.isBusy()); // the batch run sets it back
}

TEST_P(FuzzyCompare, OnlyTheSecondSelectionIsCompared)
{
    h.world.putColumn(h.kBook, s1, 1, 1, {u"same", u"same"});
    h.world.putColumn(h.kBook, s1, 1, 2, {u"other", u"else"});
    h.texts.mode = std::u16string(engine::kModeWithin);
    h.run({u"A1:A2", u"B1:B2"});
    EXPECT_TRUE(h.world.writes.empty());
}

TEST_P(FuzzyCompare, BetweenWorkedCaseHighlightsSecondRangeCellFirst)
{
    h.world.putColumn(h.kBook, s1, 1, 1, {u"apple", u"kiwi"});
    h.world.putColumn(h.kBook, s1, 1, 2, {u"apples", u"pear", u"kiwi"});
    h.runBetween(u"A1:A2", u"B1:B3");

    EXPECT_EQ(h.world.prompts,
              (std::vector<std::string>{"Please select range", "Please select range1", "Please select range2"}));
    EXPECT_EQ(h.world.writes, concat({highlightWrites(s1, 1, 2, 4, 3), highlightWrites(s1, 1, 1, 4, 3),
                                      highlightWrites(s1, 3, 2, 4, 5), highlightWrites(s1, 2, 1, 4, 5)}));
    EXPECT_EQ(h.cell(s1, 2, 2)->fill, None);
}

TEST_P(FuzzyCompare, BetweenCopiesAFilledPartnersFillWithoutFrame)
{
    h.world.putColumn(h.kBook, s1, 1, 1, {u"apple"});
    h.world.putColumn(h.kBook, s1, 1, 2, {u"apple"});
    h.cell(s1, 1, 2)->fill = 7;
    h.cell(s1, 1, 1)->fill = 9; // a first-range fill is replaced too
    h.runBetween(u"A1", u"B1");
    EXPECT_EQ(h.world.writes, (std::vector<FakeCall>{{FakeOp::WriteFill, s1, 1, 1, 0, 7}}));
    EXPECT_EQ(h.cell(s1, 1, 1)->borders[host::xl::EdgeLeft].lineStyle, None);
}

TEST_P(FuzzyCompare, BetweenSameRangeTwiceHighlightsEveryUnfilledCell)
{
    h.world.putColumn(h.kBook, s1, 1, 1, {u"north", u"south", u"east"});
    h.cell(s1, 3, 1)->fill = 6;
    h.runBetween(u"A1:A3", u"A1:A3");
    // Each cell matches itself: the cell is framed by its own pair, then the outer test finds it filled.
    EXPECT_EQ(h.world.writes, concat({highlightWrites(s1, 1, 1, 4, 3),
                                      highlightWrites(s1, 2, 1, 4, 5),
                                      {{FakeOp::WriteFill, s1, 3, 1, 0, 6}}}));
}

TEST_P(FuzzyCompare, SecondRunHighlightsNothingWithinButRecoloursBetween)
{
    h.world.putColumn(h.kBook, s1, 1, 1, {u"apple", u"aple", u"pear"});
    h.runWithin(u"A1:A3");
    const std::size_t first = h.world.writes.size();
    ASSERT_EQ(first, 30u);
    h.runWithin(u"A1:A3");
    EXPECT_EQ(h.world.writes.size(), first);

    h.world.putColumn(h.kBook, s1, 1, 2, {u"apple"});
    h.cell(s1, 1, 2)->fill = 12;
    h.runBetween(u"A1:A3", u"B1");
    // apple and aple both match the filled partner and take its fill.
    EXPECT_EQ(std::vector<FakeCall>(h.world.writes.begin() + first, h.world.writes.end()),
              (std::vector<FakeCall>{{FakeOp::WriteFill, s1, 1, 1, 0, 12}, {FakeOp::WriteFill, s1, 2, 1, 0, 12}}));
}

TEST_P(FuzzyCompare, FiftyFourGroupsWrapTheFillAndAdvanceTheBorder)
{
    std::vector<std::u16string> texts;
    for (int g = 0; g < 54; ++g) {
        const std::u16string t =
            u"group" + std::u16string(1, char16_t(u'A' + g / 26)) + std::u16string(1, char16_t(u'a' + g % 26));
        texts.push_back(t);
        texts.push_back(t);
    }
    h.world.putColumn(h.kBook, s1, 1, 1, texts);
    h.texts.percentage = u"100";
    h.runWithin(u"A1:A108");
    ASSERT_EQ(h.world.writes.size(), 108u * 15);
    auto fillOf = [&](int row) { return h.cell(s1, row, 1)->fill; };
    auto borderOf = [&](int row) { return h.cell(s1, row, 1)->borders[host::xl::EdgeTop].colorIndex; };
    EXPECT_EQ(fillOf(1), 3);
    EXPECT_EQ(fillOf(3), 5);
    EXPECT_EQ(fillOf(105), 56); // group 53
    EXPECT_EQ(borderOf(105), 4);
    EXPECT_EQ(fillOf(107), 3); // group 54
    EXPECT_EQ(borderOf(107), 5);
}

TEST_P(FuzzyCompare, RangesOnDifferentSheetsAreMarkedOnTheirOwnSheets)
{
    h.world.putColumn(h.kBook, s1, 2, 3, {u"Smith"});
    h.world.putColumn(h.kBook, u"Other", 5, 1, {u"Smyth"});
    h.runBetween(u"Sheet1!C2", u"Other!A5");
    EXPECT_EQ(h.world.writes, concat({highlightWrites(u"Other", 5, 1, 4, 3), highlightWrites(s1, 2, 3, 4, 3)}));
}

TEST_P(FuzzyCompare, CellFilledWhiteKeepsItsLookButItsPartnersAreMarked)
{
    h.world.putColumn(h.kBook, s1, 1, 1, {u"alpha", u"alpha", u"beta"});
    h.cell(s1, 1, 1)->fill = 2;
    h.runWithin(u"A1:A3");
    EXPECT_EQ(h.world.writes, highlightWrites(s1, 2, 1, 4, 3));
}

TEST_P(FuzzyCompare, ThresholdMatchesAtExactlyTheScore)
{
    // abcd / abce score 0.75; 0.53 x 100 in single precision is below 53, the test is on whole hundredths.
    struct Case
    {
        std::u16string a, b, percentage;
        bool match;
    };
    const std::vector<Case> cases{
        {u"abcd", u"abce", u"75", true},    {u"abcd", u"abce", u"75.01", false},
        {u"abcd", u"abce", u" 7 5%", true}, {u"abcd", u"abce", u"74.5abc", true},
        {u"same", u"same", u"100", true},   {u"abcdefg", u"abcdefh", u"100", false},
        {u"abcd", u"wxyz", u"1", false},    {u"abcd", u"abce", u"1e400", false},
    };
    for (const Case &c : cases) {
        CompareHarness run;
        run.algorithm = GetParam();
        run.world.putColumn(run.kBook, s1, 1, 1, {c.a, c.b});
        run.texts.percentage = c.percentage;
        run.runWithin(u"A1:A2");
        EXPECT_EQ(!run.world.writes.empty(), c.match)
            << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end()) << " at "
            << std::string(c.percentage.begin(), c.percentage.end());
    }
}

// While the user types a new percentage, the box can hold anything; only a text that passes the check takes effect.
TEST_P(FuzzyCompare, APercentageTextThatFailsTheCheckLeavesThePercentageInForce)
{
    struct Case
    {
        std::u16string later;
        bool marks;
    };
    for (const Case &c :
         std::vector<Case>{{u"", false}, {u"abc", false}, {u"0", false}, {u"101", false}, {u"80", true}}) {
        CompareHarness run;
        run.algorithm = GetParam();
        run.world.putColumn(run.kBook, s1, 1, 1, {u"Smith", u"Jones", u"Brown", u"Smyth"}); // Smith/Smyth: 80
        run.texts.percentage = u"100";
        run.yielder.onYield = [&](int) { run.texts.percentage = c.later; };
        run.runWithin(u"A1:A4");
        EXPECT_EQ(!run.world.writes.empty(), c.marks) << std::string(c.later.begin(), c.later.end());
    }
}

TEST_P(FuzzyCompare, NothingToCompareHighlightsNothing)
{
    h.world.putColumn(h.kBook, s1, 1, 1, {u"", u"lonely", u""});
    h.runWithin(u"A1:A3");
    h.runWithin(u"C1:C9");
    EXPECT_TRUE(h.world.writes.empty());
    EXPECT_TRUE(h.messages.messages.empty());
}

TEST_P(FuzzyCompare, CancelsAndUnknownModeEndTheCallQuietly)
{
    struct Case
    {
        std::u16string_view mode;
        std::vector<std::optional<std::u16string>> answers;
        std::size_t prompts;
    };
    const std::vector<Case> cases{
        {engine::kModeWithin, {std::nullopt}, 1},
        {engine::kModeWithin, {u"A1:A2", std::nullopt}, 2},
        {engine::kModeBetween, {u"A1:A2", std::nullopt}, 2},
        {engine::kModeBetween, {u"A1:A2", u"A1:A2", std::nullopt}, 3},
        {u"Find Fuzzy Duplicates within one selection (range)", {u"A1:A2"}, 1},
    };
    for (const Case &c : cases) {
        CompareHarness run;
        run.algorithm = GetParam();
        run.world.putColumn(run.kBook, s1, 1, 1, {u"twin", u"twin"});
        run.texts.mode = std::u16string(c.mode);
        run.run(c.answers);
        EXPECT_TRUE(run.world.writes.empty());
        EXPECT_TRUE(run.messages.messages.empty());
        EXPECT_EQ(run.world.prompts.size(), c.prompts);
        EXPECT_EQ(run.texts.modeReads, c.answers.front() ? 1 : 0); // read once, after the first prompt
    }
}

TEST_P(FuzzyCompare, FailingLaterPromptIsReportedAndEndsTheCall)
{
    for (const auto &[mode, failingPrompt, line] :
         {std::tuple{engine::kModeWithin, 2, 104}, std::tuple{engine::kModeBetween, 2, 250},
          std::tuple{engine::kModeBetween, 3, 252}}) {
        CompareHarness run;
        run.algorithm = GetParam();
        run.world.putColumn(run.kBook, s1, 1, 1, {u"twin", u"twin"});
        run.texts.mode = std::u16string(mode);
        int prompts = 0;
        run.world.failWhen = [&, failingPrompt = failingPrompt](const FakeCall &c) {
            return c.op == FakeOp::InputBox && ++prompts == failingPrompt;
        };
        run.run({u"A1:A2", u"A1:A2", u"A1:A2"});
        EXPECT_EQ(run.messages.reportLines(), std::vector<int>{line});
        EXPECT_TRUE(run.world.writes.empty());
        EXPECT_FALSE(run.pointer.isBusy());
    }
}

TEST_P(FuzzyCompare, FailuresAreReportedWithTheirLineAndTheCallGoesOn)
{
    h.world.putColumn(h.kBook, s1, 1, 1, {u"twin", u"twin", u"solo"});
    // The weights of the first cell and the fill read of the second cell fail.
    h.world.failWhen = [](const FakeCall &c) {
        return (c.op == FakeOp::WriteWeight && c.row == 1) || (c.op == FakeOp::ReadFill && c.row == 2);
    };
    h.runWithin(u"A1:A3");
    // Pair (0, 1): cell 2 test fails (144) and is highlighted anyway; cell 1 loses its four weights (190 + 8 ..).
    // Pair (1, 0): the test of cell 2 fails again (188); its highlight runs again; the group advances.
    EXPECT_EQ(h.messages.reportLines(), (std::vector<int>{144, 198, 206, 214, 222, 188}));
    const std::string &first = h.messages.messages.front().text;
    EXPECT_NE(first.find("in Veltrane2021/08/31.Excel.CreateFuzzyCompare at line 144\r\r"), std::string::npos);
    EXPECT_EQ(h.cell(s1, 1, 1)->fill, 3);
    EXPECT_EQ(h.cell(s1, 2, 1)->fill, 5);
    EXPECT_EQ(h.cell(s1, 3, 1)->fill, None);
}

TEST_P(FuzzyCompare, BetweenFailuresUseTheirOwnLines)
{
    h.world.putColumn(h.kBook, s1, 1, 1, {u"twin", u"kin"});
    h.world.putColumn(h.kBook, s1, 1, 2, {u"twin", u"kin"});
    h.cell(s1, 2, 2)->fill = 8;
    h.world.failWhen = [](const FakeCall &c) {
        return (c.op == FakeOp::WriteFill && c.row == 1 && c.column == 2) ||
               (c.op == FakeOp::WriteFill && c.row == 2 && c.column == 1);
    };
    h.runBetween(u"A1:A2", u"B1:B2");
    // twin/twin: the R2 fill fails (316 + 36), the R1 cell is highlighted; kin/kin: the copy fails (358), the R1
    // cell is still unfilled and is highlighted, its fill fails (364 + 36).
    EXPECT_EQ(h.messages.reportLines(), (std::vector<int>{352, 358, 400}));
}

TEST_P(FuzzyCompare, TextsTooLongToScoreAreReportedAndDoNotMatch)
{
    h.world.putColumn(h.kBook, s1, 1, 1, {std::u16string(20000, u'x'), std::u16string(19999, u'x') + u"y", u"z", u"z"});
    h.runWithin(u"A1:A4");
    EXPECT_EQ(h.messages.reportLines(), (std::vector<int>{138, 138}));
    EXPECT_NE(h.messages.messages[0].text.find("Overflow"), std::string::npos);
    EXPECT_EQ(h.world.writes, concat({highlightWrites(s1, 4, 1, 4, 3), highlightWrites(s1, 3, 1, 4, 3)}));
}

// What the collector makes of the marks: each cell with the pair that marked it and the pair's score. A recoloured
// cell carries the group of the partner whose fill it took, or none when that fill was there before the run.
TEST_P(FuzzyCompare, MarksCarryTheirPartnerScoreAndGroup)
{
    using Row = std::tuple<std::string, int, std::string, int, int, int, bool>; // cell, group, partner, score, ...
    auto rows = [](const std::deque<engine::MarkedCell> &cells) {
        std::vector<Row> out;
        for (const auto &c : cells) {
            EXPECT_EQ(c.sheet, u"Sheet1");
            EXPECT_EQ(c.partnerSheet, u"Sheet1");
            out.emplace_back(c.cell, c.group, c.partnerCell, c.score, c.fillColor, c.borderColor, c.recoloured);
        }
        return out;
    };

    engine::MarkCollector within;
    h.observer = &within;
    h.world.putColumn(h.kBook, s1, 1, 1, {u"apple", u"apple", u"aple", u"pear"});
    h.runWithin(u"A1:A4");
    EXPECT_EQ(rows(within.cells()), (std::vector<Row>{{"A2", 1, "A1", 100, 3, 4, false},
                                                      {"A1", 1, "A2", 100, 3, 4, false},
                                                      {"A3", 1, "A1", 89, 3, 4, false}}));

    CompareHarness between;
    between.algorithm = GetParam();
    engine::MarkCollector collector;
    between.observer = &collector;
    between.world.putColumn(between.kBook, s1, 1, 1, {u"apple", u"kiwi", u"kiwis", u"pears"});
    between.world.putColumn(between.kBook, s1, 1, 2, {u"apple", u"kiwi", u"pear"});
    between.cell(s1, 3, 2)->fill = 7;
    between.runBetween(u"A1:A4", u"B1:B3");
    EXPECT_EQ(rows(collector.cells()), (std::vector<Row>{{"B1", 1, "A1", 100, 3, 4, false},
                                                         {"A1", 1, "B1", 100, 3, 4, false},
                                                         {"B2", 2, "A2", 100, 5, 4, false},
                                                         {"A2", 2, "B2", 100, 5, 4, false},
                                                         {"A3", 2, "B2", 89, 5, 0, true},
                                                         {"A4", 0, "B3", 89, 7, 0, true}}));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, FuzzyCompare,
                         ::testing::Values(CompareAlgorithm::Straightforward, CompareAlgorithm::Fast),
                         [](const auto &info) {
                             return info.param == CompareAlgorithm::Fast ? "Fast" : "Straightforward";
                         });

// With long texts a block of pairs takes far longer than a time slice: the window gets its turns while the block is
// scored, before the first cell is marked, and a percentage changed during such a turn applies from the next test
// on, exactly as the plain loop would apply it had it been changed before the comparison began.
TEST(FuzzyCompareTurns, WindowGetsTurnsWhileLongTextsAreScored)
{
    std::mt19937 random(11);
    std::vector<std::u16string> texts;
    for (int k = 0; k < 240; ++k) {
        std::u16string text;
        for (int c = 0; c < 900; ++c)
            text.push_back(char16_t(u'a' + random() % 4));
        if (k % 5 == 4) // nearly all of a neighbour: about 98 %
            text = texts[std::size_t(k - 1)].substr(0, 880) + text.substr(0, 20);
        if (k % 5 == 2) // most of a neighbour: about 93 %
            text = texts[std::size_t(k - 1)].substr(0, 720) + text.substr(0, 180);
        texts.push_back(text);
    }
    auto run = [&](CompareAlgorithm algorithm, const std::u16string &percentage, bool changeAtFirstTurn) {
        CompareHarness h;
        h.algorithm = algorithm;
        h.yieldInterval = std::chrono::milliseconds(1);
        h.texts.percentage = percentage;
        int turnsBeforeFirstMark = -1;
        struct FirstMark : engine::CompareObserver
        {
            std::function<void()> seen;
            void cellMarked(const engine::CellMark &) override { seen(); }
        } first;
        first.seen = [&] {
            if (turnsBeforeFirstMark < 0)
                turnsBeforeFirstMark = h.yielder.count;
        };
        h.observer = &first;
        h.yielder.onYield = [&](int count) {
            if (changeAtFirstTurn && count == 1)
                h.texts.percentage = u"95";
        };
        h.world.putColumn(h.kBook, u"Sheet1", 1, 1, texts);
        h.runWithin(u"A1:A240");
        return std::make_pair(h.world.writes, turnsBeforeFirstMark);
    };

    const auto [changed, turnsFirst] = run(CompareAlgorithm::Fast, u"75", true);
    const auto [plain, unused] = run(CompareAlgorithm::Straightforward, u"95", false);
    EXPECT_GT(turnsFirst, 1);
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(changed, plain);
    EXPECT_NE(run(CompareAlgorithm::Fast, u"75", false).first, plain); // the change mattered
}

TEST(ColourSequence, RunsThroughThePaletteSkippingTheBorderAndWraps)
{
    engine::ColourSequence c;
    std::vector<std::pair<int, int>> seen;
    for (int g = 0; g < 60; ++g) {
        seen.emplace_back(c.fill, c.border);
        c.advance();
    }
    EXPECT_EQ(seen[0], std::make_pair(3, 4));
    EXPECT_EQ(seen[1], std::make_pair(5, 4));
    EXPECT_EQ(seen[52], std::make_pair(56, 4));
    EXPECT_EQ(seen[53], std::make_pair(3, 5));
    EXPECT_EQ(seen[54], std::make_pair(4, 5));
    EXPECT_EQ(seen[55], std::make_pair(6, 5));
    for (const auto &[fill, border] : seen)
        EXPECT_NE(fill, border);

    // Past border 56 the border wraps to 4 instead of leaving the palette.
    engine::ColourSequence last{55, 56};
    last.advance();
    EXPECT_EQ(last.fill, 3);
    EXPECT_EQ(last.border, 4);
}

} // namespace
} // namespace veltrane::test
