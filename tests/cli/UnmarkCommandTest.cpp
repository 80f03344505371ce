// veltrane-cli unmark, run in-process on workbooks marked by compare: the line per workbook, the report, a dry run,
// workbooks without a record, failures, usage errors and folder arguments.
#include "host/xlsx/WorkbookLock.h"
#include "host/xlsx/XlsxHost.h"
#include "support/CliRun.h"
#include "support/CompareWorkbooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltrane::test {
namespace {

using host::xl::None;

CliRun run(const std::string &command, std::vector<std::string> args)
{
    // Puts the command name in front, so the same helper runs both compare and unmark.
    args.insert(args.begin(), command);
    return runVeltraneCli(std::move(args));
}

CliRun unmark(std::vector<std::string> args) { return run("unmark", std::move(args)); }

// A workbook with "apple" in A1 and A2 and "pear" in A3 on Sheet1, compared (A1 and A2 marked) when marked is true.
std::string fruit(const TempFolder &folder, const std::string &name, bool marked = true)
{
    const std::string book = folder.path(name);
    writeWorkbook(book, {columnSheet(u"Sheet1", 1, {u"apple", u"apple", u"pear"})});
    if (marked) {
        // Comparing A1:A3 marks the two apples and leaves a record of the marks for unmark to
        // find. EXPECT is used here because an ASSERT cannot end the test from inside a helper
        // that returns a value.
        EXPECT_EQ(run("compare", {"--quiet", "--range", "A1:A3", book}).exitCode, 0);
    }
    return book;
}

TEST(UnmarkCommand, RestoresTheMarkedCellsAndReportsEach)
{
    TempFolder folder;
    const std::string book = fruit(folder, "a.xlsx");
    const std::string restyled = fruit(folder, "b.xlsx");
    // b.xlsx: A2 is given another fill after the run.
    xlsx::XlsxApplicationFactory factory;
    {
        // b.xlsx is reopened through the xlsx host, and A2 is given fill 6 and saved. Unmark then
        // meets a marked cell whose look changed after the compare run.
        host::ApplicationPtr app = factory.create();
        host::WorkbookPtr workbook = app->workbooks().open(restyled, false);
        app->parseReference(u"A2")->setInteriorColorIndex(6);
        workbook->save();
        app->quit();
    }
    const std::string report = folder.path("unmarked.csv");
    // c.xlsx is never compared, so it has no record of marks; its bytes must come out unchanged.
    const std::string untouched = fruit(folder, "c.xlsx", false);
    const std::string untouchedBytes = fileBytes(untouched);

    const CliRun result = unmark({"--report", report, book, restyled, untouched});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Every line goes to standard error: one line per workbook, then a summary. The restyled cell
    // counts as left as it is, not as restored, so the total of 3 restored is 2 from a.xlsx plus 1
    // from b.xlsx.
    EXPECT_EQ(result.err, book + ": 2 cells restored\n" + restyled +
                              ": 1 cell restored, 1 restyled since and left as they are (Sheet1!A2)\n" + untouched +
                              ": no record of marks; nothing was changed\n"
                              "3 workbooks: 3 cells restored, 1 left as they are, 1 without a record, 0 failed\n");
    // A restored cell has no fill and border 0 again.
    EXPECT_EQ(savedMark(book, u"Sheet1", 1, 1), (SavedMark{None, 0}));
    EXPECT_EQ(savedMark(book, u"Sheet1", 2, 1), (SavedMark{None, 0}));
    // The fill given after the run survives unmark.
    EXPECT_EQ(savedMark(restyled, u"Sheet1", 2, 1).fill, 6);
    EXPECT_EQ(fileBytes(untouched), untouchedBytes);
    // The report is CSV with CRLF line ends and a header. It has one row per cell in the order
    // unmark handled them, which is A2 before A1 in each workbook. It lists restyled cells too,
    // and c.xlsx adds no row.
    EXPECT_EQ(fileBytes(report), "file,sheet,cell,outcome\r\n" + book + ",Sheet1,A2,restored\r\n" + book +
                                     ",Sheet1,A1,restored\r\n" + restyled + ",Sheet1,A2,restyled\r\n" + restyled +
                                     ",Sheet1,A1,restored\r\n");

    // The record went with the marks: a second unmark finds none.
    EXPECT_EQ(unmark({book}).err, book + ": no record of marks; nothing was changed\n");
}

TEST(UnmarkCommand, DryRunAndQuietChangeWhatIsWrittenAndSaid)
{
    TempFolder folder;
    const std::string book = fruit(folder, "a.xlsx");
    const std::string before = fileBytes(book);
    // A dry run prints the same count with a suffix and leaves the file byte for byte as it was.
    const CliRun dry = unmark({"--dry-run", book});
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_EQ(dry.err, book + ": 2 cells restored (dry run: not saved)\n");
    EXPECT_EQ(fileBytes(book), before);

    // Quiet prints nothing but still saves: A1 is restored afterwards.
    const CliRun quiet = unmark({"--quiet", book});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(savedMark(book, u"Sheet1", 1, 1), (SavedMark{None, 0}));
}

TEST(UnmarkCommand, FailuresAreReportedAndTheOthersStillHandled)
{
    TempFolder folder;
    const std::string held = fruit(folder, "held.xlsx");
    const std::string heldBytes = fileBytes(held);
    // A lock file beside the workbook makes unmark treat held.xlsx as open in LibreOffice, so it
    // must refuse the workbook and leave its bytes alone.
    std::ofstream(xlsx::lockFilePath(held)) << ",someone,elsewhere,01.01.2026 10:00,file:///x;";
    const std::string missing = folder.path("missing.xlsx");
    const std::string good = fruit(folder, "good.xlsx");

    // A failed workbook does not stop the rest: good.xlsx is still restored. Exit 1 tells that at
    // least one workbook failed, and both the held and the missing workbook count as failed in the
    // summary.
    const CliRun result = unmark({held, missing, good});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("veltrane-cli unmark: '" + held + "' cannot be changed: it is open in LibreOffice"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("veltrane-cli unmark: '" + missing + "' could not be found"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(good + ": 2 cells restored\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("3 workbooks: 2 cells restored, 0 left as they are, 0 without a record, 2 failed"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(fileBytes(held), heldBytes);
}

TEST(UnmarkCommand, UsageErrorsExitWithTwoBeforeTouchingAnyFile)
{
    TempFolder folder;
    const std::string book = fruit(folder, "a.xlsx");
    const std::string before = fileBytes(book);
    std::filesystem::create_directories(folder.path("reports"));
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    // The cases are no workbook, a report path that is a folder, a report path that is the
    // workbook itself, an empty extension, and an unknown option. Each must exit with 2, print the
    // given fragment, and leave a.xlsx untouched.
    const std::vector<Case> cases{
        {{}, "workbook"},
        {{"--report", folder.path("reports"), book}, "is a folder"},
        {{"--report", book, book}, "is the workbook"},
        {{"--ext", "", book}, "extension"},
        {{"--sideways", book}, "sideways"},
    };
    for (const Case &c : cases) {
        const CliRun result = unmark(c.args);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_EQ(fileBytes(book), before);
}

TEST(UnmarkCommand, FolderArgumentsGiveTheirWorkbooks)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.path("books/sub"));
    const std::string top = fruit(folder, "books/top.xlsx");
    const std::string below = fruit(folder, "books/sub/below.xlsx");
    const std::string other = fruit(folder, "books/sub/other.xlsm");
    // A folder argument takes in its subfolders too, but only files with the given extension:
    // other.xlsm is neither named in the output nor changed.
    const CliRun result = unmark({"--ext", "xlsx", folder.path("books")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(top + ": 2 cells restored\n" + below + ": 2 cells restored\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("other.xlsm"), std::string::npos) << result.err;
    // Border 4 is the one compare gave the marked cell, so it proves the .xlsm file was left
    // marked.
    EXPECT_EQ(savedMark(other, u"Sheet1", 1, 1).border, 4);
}

TEST(UnmarkCommand, HelpDocumentsTheCommand)
{
    const CliRun result = unmark({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    // Help goes to standard output and must name every option and the terms the report uses.
    for (const char *word : {"--report", "--ext", "--dry-run", "--quiet", "restyled", "record", "Exit status"})
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
}

} // namespace
} // namespace veltrane::test
