// The range comparison through the embedded workbook engine on real files: each case writes a small workbook,
// compares, saves, and reads the fills and frames back from the saved file.
#include "engine/FuzzyCompare.h"
#include "host/xlsx/XlsxHost.h"
#include "support/CompareWorkbooks.h"
#include "support/FakeHost.h"

#include <gtest/gtest.h>

namespace veltrane::test {
namespace {

using host::xl::None;

struct Expected
{
    std::u16string sheet;
    std::int32_t row, column;
    SavedMark mark;
};

struct WorkbookCase
{
    std::string name;
    std::vector<xlsx::NewSheet> sheets;
    std::u16string_view mode;
    std::vector<std::optional<std::u16string>> answers; // for one run
    std::u16string percent = u"75";
    int runs = 1;
    std::vector<Expected> expected;
};

std::vector<WorkbookCase> cases()
{
    const std::u16string s1 = u"Sheet1";
    std::vector<std::u16string> groups;
    // Builds 108 texts, each of 54 labels twice in a row, so every pair matches exactly at 100
    // percent; g/26 picks the capital and g%26 the small letter, so g=0 gives "groupAa", g=27
    // "groupBb" and g=53 "groupCb", and group g fills rows 2g+1 and 2g+2.
    for (int g = 0; g < 54; ++g) {
        const std::u16string t =
            u"group" + std::u16string(1, char16_t(u'A' + g / 26)) + std::u16string(1, char16_t(u'a' + g % 26));
        groups.insert(groups.end(), {t, t});
    }
    // Within cases give the prompt two answers and Between cases three. In the last group case,
    // group 52 (row 105) gets fill 56, and group 53 (rows 107 and 108) comes back to fill 3 with
    // border 5 instead of 4.
    return {
        {"WithinAppleApleAndPear",
         {columnSheet(s1, 1, {u"apple", u"apple", u"aple", u"pear"})},
         engine::kModeWithin,
         {u"A1:A4", u"A1:A4"},
         u"75",
         1,
         {{s1, 1, 1, {3, 4}}, {s1, 2, 1, {3, 4}}, {s1, 3, 1, {3, 4}}, {s1, 4, 1, {None, 0}}}},
        {"BetweenAppleAgainstApplesAndPear",
         {[&] {
             // A1 holds "apple", and the pushed cells go in as {row, column, text, ..., fill}, so
             // B1 holds "apples" and B2 holds "pear", with no fill.
             auto sheet = columnSheet(s1, 1, {u"apple"});
             sheet.cells.push_back({1, 2, u"apples", std::nullopt, None});
             sheet.cells.push_back({2, 2, u"pear", std::nullopt, None});
             return sheet;
         }()},
         engine::kModeBetween,
         {u"A1", u"A1", u"B1:B2"},
         u"75",
         1,
         {{s1, 1, 1, {3, 4}}, {s1, 1, 2, {3, 4}}, {s1, 2, 2, {None, 0}}}},
        {"BetweenFilledPartnerLendsItsFill",
         {[&] {
             // B1 starts with fill 7, and both matched cells are expected to keep fill 7 with
             // border 0 rather than get the usual fill 3 and border 4.
             auto sheet = columnSheet(s1, 1, {u"apple"});
             sheet.cells.push_back({1, 2, u"apple", std::nullopt, 7});
             return sheet;
         }()},
         engine::kModeBetween,
         {u"A1", u"A1", u"B1"},
         u"75",
         1,
         {{s1, 1, 1, {7, 0}}, {s1, 1, 2, {7, 0}}}},
        {"BetweenSameRangeTwice",
         {columnSheet(s1, 1, {u"north", u"south", u"east"}, {None, None, 6})},
         engine::kModeBetween,
         {u"A1:A3", u"A1:A3", u"A1:A3"},
         u"75",
         1,
         {{s1, 1, 1, {3, 4}}, {s1, 2, 1, {5, 4}}, {s1, 3, 1, {6, 0}}}},
        {"WithinSecondRunChangesNothing",
         {columnSheet(s1, 1, {u"apple", u"aple", u"pear"})},
         engine::kModeWithin,
         {u"A1:A3", u"A1:A3"},
         u"75",
         2,
         {{s1, 1, 1, {3, 4}}, {s1, 2, 1, {3, 4}}, {s1, 3, 1, {None, 0}}}},
        {"FiftyFourGroupsWrapTheFill",
         {columnSheet(s1, 1, groups)},
         engine::kModeWithin,
         {u"A1:A108", u"A1:A108"},
         u"100",
         1,
         {{s1, 1, 1, {3, 4}}, {s1, 3, 1, {5, 4}}, {s1, 105, 1, {56, 4}}, {s1, 107, 1, {3, 5}}, {s1, 108, 1, {3, 5}}}},
        {"RangesOnTwoSheets",
         {columnSheet(s1, 3, {u"", u"Smith"}), columnSheet(u"Other sheet", 1, {u"Smyth"})},
         engine::kModeBetween,
         {u"Sheet1!C2", u"Sheet1!C2", u"'Other sheet'!A1"},
         u"75",
         1,
         {{s1, 2, 3, {3, 4}}, {u"Other sheet", 1, 1, {3, 4}}, {s1, 1, 1, {None, 0}}}},
        {"CellFilledWhiteKeepsItsLook",
         {columnSheet(s1, 1, {u"alpha", u"alpha", u"beta"}, {2})},
         engine::kModeWithin,
         {u"A1:A3", u"A1:A3"},
         u"75",
         1,
         {{s1, 1, 1, {2, 0}}, {s1, 2, 1, {3, 4}}, {s1, 3, 1, {None, 0}}}},
    };
}

// The fixture adds nothing, and each WorkbookCase from cases() runs as its own named test.
class FuzzyCompareWorkbook : public ::testing::TestWithParam<WorkbookCase>
{
};

// Each run opens the saved file, runs the comparison, saves and quits. Only after all runs are the
// expected cells read back from disk.
TEST_P(FuzzyCompareWorkbook, SavedCellsShowTheMarks)
{
    const WorkbookCase &c = GetParam();
    TempFolder folder;
    const std::string path = folder.path("book.xlsx");
    writeWorkbook(path, c.sheets);
    std::string afterFirstRun;
    for (int run = 0; run < c.runs; ++run) {
        // New fakes are made on every run, so each run replays the whole answer list from its
        // start.
        ScriptedPrompt prompt;
        prompt.answers.assign(c.answers.begin(), c.answers.end());
        xlsx::XlsxApplicationFactory factory(&prompt);
        FakeMessages messages;
        FakePointer pointer;
        FakeTexts texts;
        texts.mode = std::u16string(c.mode);
        texts.percentage = c.percent;
        FakeYielder yielder;
        engine::CompareServices services{messages, pointer, texts, yielder};
        services.jobs = 2;
        host::ApplicationPtr app = factory.create();
        host::WorkbookPtr book = app->workbooks().open(path, false);
        // Runs the whole comparison on the open application, answering its questions from the
        // prompt and the fake texts.
        engine::CreateFuzzyCompare(*app, services);
        // Saves before quitting so the marks reach the file that savedMark reads later.
        book->save();
        app->quit();
        // Any message the engine shows, such as a refused range or percentage, fails the case.
        for (const FakeMessage &m : messages.messages)
            ADD_FAILURE() << m.text;
        // The bytes after the first run are the baseline that a second run must leave unchanged.
        if (run == 0)
            afterFirstRun = fileBytes(path);
    }
    if (c.runs > 1) {
        EXPECT_EQ(fileBytes(path), afterFirstRun) << "a second run over marked cells changes nothing";
    }
    for (const Expected &e : c.expected) {
        // Cells given as {None, 0} must come back from the saved file with no fill and no border.
        const SavedMark got = savedMark(path, e.sheet, e.row, e.column);
        EXPECT_EQ(got.fill, e.mark.fill) << "row " << e.row << " column " << e.column;
        EXPECT_EQ(got.border, e.mark.border) << "row " << e.row << " column " << e.column;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FuzzyCompareWorkbook, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace veltrane::test
