// The fast pair loops against the plain ones on random workbooks: the same writes in the same order, the same
// reports, the same yields, for both modes, with filled cells, overlapping areas, ranges on two sheets, failing host
// calls, a percentage changed during the call, texts too long to score, matching options, and one to three scoring
// threads.
#include "engine/FuzzyCompare.h"
#include "support/CompareHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

namespace veltrane::test {
namespace {

using engine::CompareAlgorithm;

// One random case, run once by the plain loops and once by the fast ones with each thread count.
struct Scenario
{
    FakeBook book;
    std::u16string mode;
    // Replies to the range prompts in the order the prompts come; nullopt stands for a cancelled
    // prompt.
    std::vector<std::optional<std::u16string>> answers;
    std::u16string percentage;
    std::u16string percentageLater; // set at the yield numbered changeAt (0: never)
    int changeAt = 0;
    // Tells which host calls fail. An empty function means that none fail.
    std::function<bool(const FakeCall &)> failWhen;
    // Matching options that both loops must apply alike.
    engine::MatchOptions options;
    std::string description;
};

// Everything the two algorithms must agree on: the writes in order, the message texts, the
// workbook as saved, and the number of yields.
struct Outcome
{
    std::vector<FakeCall> writes;
    std::vector<std::string> messages;
    FakeBook saved;
    int yields = 0;
};

Outcome runScenario(const Scenario &s, CompareAlgorithm algorithm, unsigned jobs)
{
    // A fresh harness for each run, so nothing carries over from one algorithm or thread count to
    // the next.
    CompareHarness h;
    h.algorithm = algorithm;
    h.jobs = jobs;
    h.world.files[h.kBook] = s.book;
    h.world.failWhen = s.failWhen;
    h.texts.mode = s.mode;
    h.texts.percentage = s.percentage;
    h.matchOptions = s.options;
    // The lambda holds h and s by reference and switches the percentage text when the yield count
    // reaches changeAt, so both loops see the change at the same yield.
    h.yielder.onYield = [&](int count) {
        if (count == s.changeAt)
            h.texts.percentage = s.percentageLater;
    };
    h.run(s.answers);
    Outcome out;
    out.writes = h.world.writes;
    for (const auto &m : h.messages.messages)
        out.messages.push_back(m.text);
    out.saved = h.world.files[h.kBook];
    out.yields = h.yielder.count;
    return out;
}

// Where two write lists part, for a readable failure.
std::string firstDifference(const std::vector<FakeCall> &got, const std::vector<FakeCall> &expected)
{
    // k is the length of the common prefix. For example, with 5 writes got and 7 expected, all 5
    // equal, the text is "writes part at 5 of 5 / 7" followed by the sixth expected write.
    std::ostringstream out;
    std::size_t k = 0;
    while (k < got.size() && k < expected.size() && got[k] == expected[k])
        ++k;
    out << "writes part at " << k << " of " << got.size() << " / " << expected.size();
    if (k < got.size())
        out << ", got " << got[k];
    if (k < expected.size())
        out << ", expected " << expected[k];
    return out.str();
}

// The scenarios come from a seeded generator, so a failing trial can be run again with the same
// SEED. Adding, removing or reordering any draw in next() changes every scenario after it.
class RandomScenarios
{
public:
    explicit RandomScenarios(unsigned seed) : rng_(seed) {}

    Scenario next()
    {
        Scenario s;
        std::ostringstream d;
        const bool between = coin(0.5);
        const int rows = pick(1, 14);
        const std::u16string alphabet = coin(0.5) ? u"ab" : u"abcde";
        // Both sheets always have the same number of rows and three columns. A cell is left out
        // 15% of the time, given empty text 10% of the time, and given a fill from 1 to 56 15% of
        // the time.
        for (const std::u16string sheet : {u"Sheet1", u"Sheet2"}) {
            FakeSheet fs{sheet, {}};
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= 3; ++c) {
                    if (coin(0.15))
                        continue; // nothing in the cell
                    FakeCell cell;
                    if (!coin(0.1)) {
                        const int length = pick(1, 5);
                        for (int k = 0; k < length; ++k)
                            cell.text.push_back(alphabet[std::size_t(pick(0, int(alphabet.size()) - 1))]);
                    }
                    if (coin(0.15))
                        cell.fill = pick(1, 56);
                    fs.cells[{r, c}] = cell;
                }
            s.book.sheets.push_back(fs);
        }
        // Sheet1 A1 gets 17001 units and B2 16000. Their pair is too long to score, so both loops
        // must report it the same way.
        if (coin(0.08)) { // two long texts that share letters: their pairs overflow
            auto &cells = s.book.sheets[0].cells;
            cells[{1, 1}].text = std::u16string(17000, u'a') + u"b";
            cells[{2, 2}].text = std::u16string(16000, u'a');
            d << "long texts; ";
        }
        // Gives either the block A1:C<rows> or that block plus B2:C<max(2, rows/2)>, so some cells
        // lie in two areas. For example, rows 5 gives "A1:C5,B2:C2".
        auto reference = [&](bool otherSheet) {
            std::u16string r = otherSheet ? u"Sheet2!" : u"";
            r += coin(0.3) ? u"A1:C" + num(rows) + u",B2:C" + num(std::max(2, rows / 2)) : u"A1:C" + num(rows);
            return r;
        };
        const std::u16string r1 = reference(false);
        if (between) {
            s.mode = std::u16string(engine::kModeBetween);
            // Kind 0 repeats the first range, kind 1 draws another range on the active sheet, and
            // kind 2 draws one with the Sheet2! prefix.
            const int kind = pick(0, 2); // same range, same sheet, other sheet
            const std::u16string r2 = kind == 0 ? r1 : reference(kind == 2);
            // Between mode takes three replies and within mode two, and the first range is given
            // twice in both.
            s.answers = {r1, r1, r2};
            d << "between " << narrow(r1) << " / " << narrow(r2) << "; ";
        } else {
            s.mode = std::u16string(engine::kModeWithin);
            s.answers = {r1, r1};
            d << "within " << narrow(r1) << "; ";
        }
        const std::vector<std::u16string> percentages{u"0", u"1", u"34", u"50", u"60", u"67", u"75", u"80", u"100"};
        s.percentage = percentages[std::size_t(pick(0, int(percentages.size()) - 1))];
        d << "percent " << narrow(s.percentage) << "; ";
        if (coin(0.25)) {
            s.percentageLater = percentages[std::size_t(pick(0, int(percentages.size()) - 1))];
            // The change comes at a yield from 1 to twice the row count, so it can land before the
            // run ends or never.
            s.changeAt = pick(1, rows * 2);
            d << "then " << narrow(s.percentageLater) << " at yield " << s.changeAt << "; ";
        }
        if (coin(0.25)) {
            // One operation at one cell fails at every call that matches, which exercises the
            // report-and-go-on paths.
            const FakeOp op = std::vector<FakeOp>{FakeOp::ReadFill, FakeOp::WriteFill, FakeOp::WriteWeight,
                                                  FakeOp::Cells}[std::size_t(pick(0, 3))];
            const int row = pick(1, rows), column = pick(1, 3);
            // Captures by value, so the function stays valid after next() returns.
            s.failWhen = [=](const FakeCall &c) { return c.op == op && c.row == row && c.column == column; };
            d << "failing op " << int(op) << " at " << row << "," << column << "; ";
        }
        if (coin(0.2)) { // matching options, on texts with capitals, accents, blanks and punctuation
            s.options = {coin(0.5), coin(0.5), coin(0.5), coin(0.5), coin(0.5)};
            const std::u16string extra = u"AB \u00e9e\u0301.,\u00a0";
            for (FakeSheet &sheet : s.book.sheets)
                for (auto &[where, cell] : sheet.cells)
                    for (char16_t &c : cell.text)
                        if (coin(0.3))
                            c = extra[std::size_t(pick(0, int(extra.size()) - 1))];
            d << "ignore " << s.options.names() << "; ";
        }
        s.description = d.str();
        return s;
    }

private:
    // Only ASCII digits are widened, so the conversion unit by unit is exact.
    static std::u16string num(int v)
    {
        const std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    }
    // Narrows unit by unit. It is used only on the ASCII references and percentages in the
    // descriptions.
    static std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }
    bool coin(double p) { return std::bernoulli_distribution(p)(rng_); }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::mt19937 rng_;
};

TEST(FuzzyCompareRandom, FastLoopsMakeTheSameWritesReportsAndYieldsAsThePlainOnes)
{
    // SEED and TRIALS in the environment change the seed and the trial count; otherwise a fixed
    // seed and 600 trials are used.
    RandomScenarios scenarios(std::getenv("SEED") ? unsigned(std::atoi(std::getenv("SEED"))) : 20240531u);
    for (int trial = 0; trial < (std::getenv("TRIALS") ? std::atoi(std::getenv("TRIALS")) : 600); ++trial) {
        const Scenario s = scenarios.next();
        // The reference is the plain loop on one thread. The fast loop must match it with one, two
        // and three scoring threads.
        const Outcome expected = runScenario(s, CompareAlgorithm::Straightforward, 1);
        for (unsigned jobs : {1u, 2u, 3u}) {
            const Outcome got = runScenario(s, CompareAlgorithm::Fast, jobs);
            // ASSERT stops at the first mismatch, and the description and the place where the
            // writes part show which trial to replay.
            ASSERT_TRUE(got.writes == expected.writes)
                << "trial " << trial << ", jobs " << jobs << ": " << s.description << "\n"
                << firstDifference(got.writes, expected.writes);
            ASSERT_EQ(got.messages, expected.messages) << "trial " << trial << ": " << s.description;
            ASSERT_EQ(got.yields, expected.yields) << "trial " << trial << ": " << s.description;
            ASSERT_EQ(got.saved, expected.saved) << "trial " << trial << ": " << s.description;
        }
    }
}

TEST(FuzzyCompareRandom, LargeRangeWithManyRepeatsAgreesWithThePlainLoop)
{
    // Enough cells for several scoring blocks, many repeated and near-repeated texts, some cells filled.
    std::mt19937 rng(7);
    FakeSheet sheet{u"Sheet1", {}};
    const std::vector<std::u16string> stems{u"Anna Miller",  u"Bob Stone", u"Carla Diaz",
                                            u"Dieter Huber", u"Eve Long",  u"Frank Ho"};
    // 700 rows drawn from six stems give many exact repeats. A third get one letter replaced and a
    // quarter get a digit appended, which makes near repeats; one in ten is filled.
    for (int r = 1; r <= 700; ++r) {
        std::u16string t = stems[rng() % stems.size()];
        if (rng() % 3 == 0)
            t[rng() % t.size()] = char16_t(u'a' + rng() % 26);
        if (rng() % 4 == 0)
            t += char16_t(u'0' + rng() % 10);
        FakeCell cell{t};
        if (rng() % 10 == 0)
            cell.fill = int(rng() % 56) + 1;
        sheet.cells[{r, 1}] = cell;
    }
    for (const std::u16string percentage : {u"75", u"90"}) {
        Scenario s;
        s.book.sheets = {sheet};
        s.mode = std::u16string(engine::kModeWithin);
        s.answers = {u"A1:A700", u"A1:A700"};
        s.percentage = percentage;
        const Outcome expected = runScenario(s, CompareAlgorithm::Straightforward, 1);
        // Over 1000 writes means many cells were marked, so agreement between the loops is not
        // trivial.
        EXPECT_GT(expected.writes.size(), 1000u);
        // Two threads are enough to split the scoring blocks of this range between workers.
        for (unsigned jobs : {1u, 2u}) {
            const Outcome got = runScenario(s, CompareAlgorithm::Fast, jobs);
            EXPECT_TRUE(got.writes == expected.writes)
                << "jobs " << jobs << ": " << firstDifference(got.writes, expected.writes);
            EXPECT_EQ(got.saved, expected.saved);
        }
    }
}

} // namespace
} // namespace veltrane::test
