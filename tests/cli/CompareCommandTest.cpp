// veltrane-cli compare, run in-process on real workbook files: usage errors, marks read back, the CSV report, runs
// that save nothing, files that fail, and the same result with one and two scoring threads.
#include "support/CliRun.h"
#include "host/xlsx/Package.h"
#include "support/CompareWorkbooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace veltrane::test {
namespace {

using host::xl::None;

// Puts the subcommand name in front of the given arguments.
CliRun compare(std::vector<std::string> args)
{
    args.insert(args.begin(), "compare");
    return runVeltraneCli(std::move(args));
}

TEST(CompareCommand, UsageErrorsExitWithTwoBeforeTouchingAnyFile)
{
    TempFolder folder;
    const std::string book = folder.path("a.xlsx");
    writeWorkbook(book, {columnSheet(u"Sheet1", 1, {u"twin", u"twin"})});
    const std::string before = fileBytes(book);
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case pairs bad arguments with a piece of text the error must contain: percent out of
    // range or not a number, between mode without --range2 and --range2 without between mode, a
    // malformed range, an unknown mode, no workbook, an empty extension and no --range.
    const std::vector<Case> cases{
        {{"--percent", "0", "--range", "A1:A2", book}, "Percentage value must be between 1 to 100"},
        {{"--percent", "100.1", "--range", "A1:A2", book}, "Percentage value must be between 1 to 100"},
        {{"--percent", "abc", "--range", "A1:A2", book}, "Percentage value must be between 1 to 100"},
        {{"--mode", "between", "--range", "A1:A2", book}, "--range2"},
        {{"--range2", "B1", "--range", "A1:A2", book}, "--range2"},
        {{"--range", "A1:", book}, "range 'A1:'"},
        {{"--mode", "sideways", "--range", "A1", book}, "sideways"},
        {{"--range", "A1:A2"}, "workbook"},
        {{"--ext", "", "--range", "A1:A2", book}, "extension"},
        {{book}, "--range"},
    };
    for (const Case &c : cases) {
        const CliRun run = compare(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The workbook's bytes are unchanged after every case, so no usage error reached the file.
    EXPECT_EQ(fileBytes(book), before);
}

TEST(CompareCommand, MarksTheWorkbookAndReportsEveryMarkedCell)
{
    TempFolder folder;
    const std::string book = folder.path("a.xlsx");
    writeWorkbook(book, {columnSheet(u"Sheet1", 1, {u"apple", u"apple", u"aple", u"pear", u"Ma, \"Jo\""})});
    const std::string report = folder.path("marks.csv");
    // "apple" twice and "aple" are marked at 75 percent; "pear" and the quoted name have no
    // partner close enough.
    const CliRun run = compare({"--range", "A1:A5", "--percent", "75", "--report", report, book});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, book + ": 3 cells marked in 1 group\n1 workbook: 3 cells marked in 1 group, 0 failed\nDone.\n");
    // Marked cells are saved with fill 3 and border 4, which the report names Red and Bright
    // Green; the unmarked "pear" keeps no fill and no border.
    EXPECT_EQ(savedMark(book, u"Sheet1", 2, 1), (SavedMark{3, 4}));
    EXPECT_EQ(savedMark(book, u"Sheet1", 4, 1), (SavedMark{None, 0}));
    const std::string header = "file,sheet,cell,text,fill,border,group,partner,score,fill name,border name\r\n";
    // Rows end in CRLF, each names its partner cell and score, and the exact duplicates score 100
    // while "aple" scores 89.
    EXPECT_EQ(fileBytes(report), header + book + ",Sheet1,A2,apple,3,4,1,Sheet1!A1,100,Red,Bright Green\r\n" + book +
                                     ",Sheet1,A1,apple,3,4,1,Sheet1!A2,100,Red,Bright Green\r\n" + book +
                                     ",Sheet1,A3,aple,3,4,1,Sheet1!A1,89,Red,Bright Green\r\n");

    // Between mode with a filled partner: the first-range cell is recoloured, its row has no border, and it joins
    // no group of the run (the fill was there before).
    const std::string two = folder.path("two.xlsx");
    // The Other sheet's cell starts out with fill 9, which is the fill the first-range cell takes
    // on.
    writeWorkbook(two, {columnSheet(u"Sheet1", 1, {u"Ma, \"Jo\""}), columnSheet(u"Other", 2, {u"Ma, \"Jo\""}, {9})});
    const CliRun between =
        compare({"--mode", "between", "--range", "A1", "--range2", "Other!B1", "--quiet", "--report", report, two});
    EXPECT_EQ(between.exitCode, 0) << between.err;
    EXPECT_EQ(between.err, "");
    // The text with a comma and quotes is enclosed in quotes with its inner quotes doubled; the
    // border and group fields stay empty and the fill name is Dark Red.
    EXPECT_EQ(fileBytes(report), header + two + ",Sheet1,A1,\"Ma, \"\"Jo\"\"\",9,,,Other!B1,100,Dark Red,\r\n");
}

// Every report row says what the saved workbook shows: its fill, and its frame when the run framed it; every cell
// the run changed has a row.
TEST(CompareCommand, ReportRowsAgreeWithTheSavedMarks)
{
    TempFolder folder;
    const std::string book = folder.path("lists.xlsx");
    std::vector<std::u16string> first, second;
    std::vector<int> firstFills, secondFills;
    const std::vector<std::u16string> words{u"Meyer", u"Meier", u"Mayer", u"Schmidt", u"Schmitt", u"Weber", u"Weaver"};
    // Forty rows of two-word names built from near-identical words, for example k=1 gives "Schmidt
    // Meier" in the first list and "Weber Mayer" in the second; every sixth row of the first list
    // starts with fill 6 and every fifth row of the second with fill 8.
    for (int k = 0; k < 40; ++k) {
        first.push_back(words[std::size_t(k * 3 % 7)] + u" " + words[std::size_t(k % 7)]);
        firstFills.push_back(k % 6 == 0 ? 6 : None);
        second.push_back(words[std::size_t(k * 5 % 7)] + u" " + words[std::size_t((k + 1) % 7)]);
        secondFills.push_back(k % 5 == 0 ? 8 : None);
    }
    writeWorkbook(book, {columnSheet(u"Sheet1", 1, first, firstFills), columnSheet(u"Sheet2", 2, second, secondFills)});
    const std::string before = folder.path("before.xlsx");
    // A copy from before the run, so every cell the run changed can be found afterwards.
    std::filesystem::copy_file(book, before);
    const std::string report = folder.path("marks.csv");
    ASSERT_EQ(compare({"--mode", "between", "--range", "Sheet1!A1:A40", "--range2", "Sheet2!B1:B40", "--percent", "80",
                       "--quiet", "--report", report, book})
                  .exitCode,
              0);

    std::set<std::pair<std::string, std::string>> reported;
    std::set<std::string> groups;
    int recoloured = 0;
    // Splitting on commas is enough here because none of the texts holds a comma or a quote, so no
    // field is quoted.
    std::istringstream rows(fileBytes(report));
    std::string line;
    std::getline(rows, line); // the header
    while (std::getline(rows, line)) {
        std::vector<std::string> field;
        std::istringstream fields(line.substr(0, line.find('\r')));
        for (std::string f; std::getline(fields, f, ',');)
            field.push_back(f);
        // getline drops an empty last field, so a row with no border name has fewer than eleven
        // fields; only the first nine are needed.
        ASSERT_GE(field.size(), 9u) << line;
        const std::u16string sheet(field[1].begin(), field[1].end());
        const std::string cell = field[2];
        // Reads a cell name such as "A12" as row 12, column 1; this works because the cells used
        // lie in columns A and B only.
        const std::int32_t row = std::stoi(cell.substr(1));
        const std::int32_t column = cell[0] - 'A' + 1;
        const SavedMark saved = savedMark(book, sheet, row, column);
        EXPECT_EQ(saved.fill, std::stoi(field[4])) << line;
        if (!field[5].empty()) {
            EXPECT_EQ(saved.border, std::stoi(field[5])) << line;
        }
        reported.emplace(field[1], cell);
        // A row with an empty border field is a cell recoloured from its partner rather than
        // framed.
        recoloured += field[5].empty();
        groups.insert(field[6]);
    }
    EXPECT_GT(recoloured, 0); // the data has fills copied from partners
    EXPECT_GT(groups.size(), 2u);
    // Every cell whose saved mark differs from the copy must appear in the report.
    for (const auto &[sheet, column] : {std::pair{std::u16string(u"Sheet1"), 1}, std::pair{std::u16string(u"Sheet2"), 2}}) {
        for (std::int32_t row = 1; row <= 40; ++row) {
            if (savedMark(book, sheet, row, column) == savedMark(before, sheet, row, column))
                continue;
            EXPECT_TRUE(reported.count({std::string(sheet.begin(), sheet.end()),
                                        std::string(1, char('A' + column - 1)) + std::to_string(row)}))
                << "row " << row << " of " << std::string(sheet.begin(), sheet.end()) << " changed unreported";
        }
    }
}

// --out-dir leaves every listed workbook as it was (even a read-only one) and writes a copy of each one with marks,
// numbering a name that is taken; the summary says where each copy went.
TEST(CompareCommand, OutDirWritesCopiesAndLeavesTheOriginals)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.path("x"));
    std::filesystem::create_directories(folder.path("y"));
    const std::string first = folder.path("x/book.xlsx"), second = folder.path("y/book.xlsx");
    const std::string plain = folder.path("plain.xlsx");
    writeWorkbook(first, {columnSheet(u"Sheet1", 1, {u"Meyer", u"Meier"})});
    writeWorkbook(second, {columnSheet(u"Sheet1", 1, {u"twin", u"twin"})});
    writeWorkbook(plain, {columnSheet(u"Sheet1", 1, {u"apple", u"pear"})});
    // The second workbook is made read-only; its copy must still be written.
    std::filesystem::permissions(second, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const std::string out = folder.path("out/new");
    std::filesystem::create_directories(out);
    // A book.xlsx already in the output folder takes the plain name, so the two copies become
    // "book (2).xlsx" and "book (3).xlsx" in argument order.
    writeWorkbook(folder.path("out/new/book.xlsx"), {columnSheet(u"Sheet1", 1, {u"already here"})});
    const std::string taken = fileBytes(folder.path("out/new/book.xlsx"));
    const std::string before1 = fileBytes(first), before2 = fileBytes(second), beforePlain = fileBytes(plain);

    const CliRun run = compare({"--range", "A1:A2", "--out-dir", out, first, second, plain});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(fileBytes(first), before1);
    EXPECT_EQ(fileBytes(second), before2);
    EXPECT_EQ(fileBytes(plain), beforePlain);
    EXPECT_EQ(fileBytes(out + "/book.xlsx"), taken);
    EXPECT_EQ(savedMark(out + "/book (2).xlsx", u"Sheet1", 1, 1), (SavedMark{3, 4}));
    EXPECT_EQ(savedMark(out + "/book (3).xlsx", u"Sheet1", 2, 1), (SavedMark{3, 4}));
    // The plain workbook has no similar cells, so no copy of it is made.
    EXPECT_FALSE(std::filesystem::exists(out + "/plain.xlsx"));
    EXPECT_NE(run.err.find(first + ": 2 cells marked in 1 group (copy written to " + out + "/book (2).xlsx)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(plain + ": 0 cells marked in 0 groups (no copy: nothing marked)"), std::string::npos);
    EXPECT_NE(run.err.find("3 workbooks: 4 cells marked in 2 groups, 0 failed\nDone.\n"), std::string::npos);

    // --out-dir together with --dry-run is a usage error, and so is an --out-dir that names a
    // file.
    const CliRun both = compare({"--range", "A1:A2", "--out-dir", out, "--dry-run", first});
    EXPECT_EQ(both.exitCode, 2);
    const std::string file = folder.path("a-file");
    writeWorkbook(file, {columnSheet(u"Sheet1", 1, {u"x"})});
    EXPECT_EQ(compare({"--range", "A1:A2", "--out-dir", file, first}).exitCode, 2);
}

TEST(CompareCommand, DryRunSavesNothingButStillReports)
{
    TempFolder folder;
    const std::string book = folder.path("a.xlsx");
    writeWorkbook(book, {columnSheet(u"Sheet1", 1, {u"Meyer", u"Meier"})});
    const std::string before = fileBytes(book);
    const std::string report = folder.path("marks.csv");
    const CliRun run = compare({"--range", "A1:A2", "--dry-run", "--report", report, book});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(fileBytes(book), before);
    // The report still lists the marks the run would have saved.
    EXPECT_NE(fileBytes(report).find("A1,Meyer,3,4,1"), std::string::npos);
    EXPECT_NE(run.err.find(book + ": 2 cells marked in 1 group (dry run: not saved)\n"), std::string::npos) << run.err;
}

TEST(CompareCommand, FailingFilesAreReportedWithTheirStepAndExitWithOne)
{
    TempFolder folder;
    const std::string good = folder.path("good.xlsx");
    writeWorkbook(good, {columnSheet(u"Sheet1", 1, {u"twin", u"twin"})});
    const std::string noSheet = folder.path("nosheet.xlsx");
    writeWorkbook(noSheet, {columnSheet(u"Data", 1, {u"twin", u"twin"})});
    const std::string noSheetBefore = fileBytes(noSheet);
    const std::string missing = folder.path("missing.xlsx");

    // The missing file and the workbook without a Sheet1 fail, but the run goes on and marks the
    // good one.
    const CliRun run = compare({"--range", "Sheet1!A1:A2", missing, noSheet, good});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(missing + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(in Veltrane2021/08/31.Form1.PushButton2_Click at line 114)"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(noSheet + ": range 'Sheet1!A1:A2'"), std::string::npos) << run.err;
    // A failure in range lookup leaves that workbook's bytes as they were.
    EXPECT_EQ(fileBytes(noSheet), noSheetBefore);
    EXPECT_EQ(savedMark(good, u"Sheet1", 1, 1), (SavedMark{3, 4}));
    EXPECT_NE(run.err.find(missing + ": failed\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(noSheet + ": failed\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("3 workbooks: 2 cells marked in 1 group, 2 failed\nDone.\n"), std::string::npos) << run.err;
}

TEST(CompareCommand, OneAndTwoThreadsWriteTheSameWorkbook)
{
    TempFolder folder;
    std::vector<std::u16string> texts;
    // Texts cycle through 7 and 11 letters, so 400 rows hold many exact and near duplicates for
    // the scorers to share out.
    for (int k = 0; k < 400; ++k)
        texts.push_back(u"item " + std::u16string(1, char16_t(u'a' + k % 7)) +
                        std::u16string(1, char16_t(u'a' + k % 11)));
    std::string bytes[2];
    for (int jobs = 1; jobs <= 2; ++jobs) {
        const std::string book = folder.path("jobs" + std::to_string(jobs) + ".xlsx");
        writeWorkbook(book, {columnSheet(u"Sheet1", 1, texts)});
        const CliRun run = compare({"--range", "A:A", "--percent", "80", "--jobs", std::to_string(jobs), book});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The outputs are compared through packageContents of each saved file.
        bytes[jobs - 1] = packageContents(book);
    }
    EXPECT_EQ(bytes[0], bytes[1]);
}

// A folder stands for every workbook below it, folder by folder, lock files and other extensions left out.
TEST(CompareCommand, FolderArgumentsGiveTheirWorkbooks)
{
    TempFolder folder;
    const std::filesystem::path root = folder.path("books");
    std::filesystem::create_directories(root / "sub");
    const std::string top = (root / "top.xlsx").string();
    const std::string below = (root / "sub" / "below.xlsx").string();
    writeWorkbook(top, {columnSheet(u"Sheet1", 1, {u"twin", u"twin"})});
    writeWorkbook(below, {columnSheet(u"Sheet1", 1, {u"Meyer", u"Meier"})});
    // The lock file and the text file in the folder must be skipped.
    std::ofstream(root / "~$gone.xlsx") << "lock";
    std::ofstream(root / "notes.txt") << "text";

    const std::string report = folder.path("marks.csv");
    const CliRun run = compare({"--range", "A1:A2", "--quiet", "--report", report, root.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(savedMark(top, u"Sheet1", 1, 1), (SavedMark{3, 4}));
    EXPECT_EQ(savedMark(below, u"Sheet1", 2, 1), (SavedMark{3, 4}));
    const std::string csv = fileBytes(report);
    // The top folder's workbook is reported before the one in its subfolder.
    EXPECT_LT(csv.find(top + ",Sheet1,A2,twin"), csv.find(below + ",Sheet1,A2,Meier")) << csv;
}

TEST(CompareCommand, HelpDocumentsTheOptions)
{
    const CliRun run = compare({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char *word :
         {"--mode", "--percent", "--range2", "--report", "--ext", "--dry-run", "--jobs", "--quiet", "Exit status"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

} // namespace
} // namespace veltrane::test
