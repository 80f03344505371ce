// Round trips over the corpus of real workbooks: two comparisons (veltrane-cli compare) mark cells and record them,
// unmark takes them back, and an independent reader (openpyxl) must find every cell's formatting as it was before
// the comparisons: font, fill, border, number format, alignment and protection. The same again with the marked
// workbook saved by LibreOffice between compare and unmark, where the reference is the original saved by LibreOffice.
#include "XlsxFixtures.h"

#include "cli/Cli.h"
#include "host/xlsx/CellReference.h"
#include "host/xlsx/MarksRecord.h"
#include "host/xlsx/Unmark.h"
#include "host/xlsx/Utf.h"
#include "host/xlsx/Workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

using namespace veltrane;
using namespace veltrane::xlsx;
using namespace veltrane::xlsx::testing;

namespace {

constexpr const char *kPython = "/usr/bin/python3";

bool openpyxlInstalled()
{
    return std::system((std::string(kPython) + " -c 'import openpyxl' 2>/dev/null").c_str()) == 0;
}

bool libreOfficeInstalled() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

std::string compare(const std::vector<std::string> &arguments)
{
    std::vector<const char *> argv{"veltrane-cli", "compare", "--quiet"};
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    std::ostringstream out, err;
    const int code = cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err, false);
    return code == 0 ? std::string() : "exit " + std::to_string(code) + ": " + err.str();
}

std::string quotedSheet(const std::u16string &name)
{
    std::string out = "'";
    for (char c : utf16ToUtf8(name)) {
        out.push_back(c);
        if (c == '\'')
            out.push_back(c);
    }
    return out + "'";
}

// The whole used area of the first worksheet that holds a cell, as a range reference; empty when there is none.
std::string usedRange(const std::string &path)
{
    Workbook book(path);
    for (int sheet = 0; sheet < book.sheetCount(); ++sheet) {
        if (!book.sheet(sheet).cells)
            continue;
        const auto [rows, columns] = book.sheet(sheet).cells->extent();
        if (rows > 0)
            return quotedSheet(book.sheet(sheet).name) + "!A1:" + cellAddress(rows, columns);
    }
    return {};
}

// Marks the workbook twice (a strict and a loose percentage, so the second run marks cells the first left) and
// returns the number of cells recorded; a failure of compare is a test failure.
std::size_t markTwice(const std::string &path)
{
    const std::string range = usedRange(path);
    if (range.empty())
        return 0;
    for (const char *percent : {"70", "40"}) {
        const std::string failure = compare({"--percent", percent, "--range", range, path});
        EXPECT_EQ(failure, "") << path;
    }
    Workbook book(path);
    std::size_t cells = 0;
    for (const RecordedRun &run : book.record().runs())
        cells += run.cells.size();
    return cells;
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

using CellList = std::vector<std::pair<std::string, std::string>>; // sheet, cell

std::string jsonCells(const CellList &cells)
{
    std::string out = "[";
    for (const auto &[sheet, cell] : cells)
        out += (out.size() > 1 ? ", [" : "[") + jsonString(sheet) + ", " + jsonString(cell) + "]";
    return out + "]";
}

// Runs the openpyxl checker with a manifest of entries; its output.
std::string runChecker(const std::string &command, const std::vector<std::string> &entries, const TempFolder &folder)
{
    std::string manifest = "[";
    for (const std::string &entry : entries)
        manifest += (manifest.size() > 1 ? ",\n" : "") + entry;
    writeBytes(folder.file(command + ".json"), manifest + "]");
    const std::string line = std::string(kPython) + " " + VELTRANE_SOURCE_DIR + "/tests/xlsx/openpyxl_cell_formats.py " +
                             command + " " + folder.file(command + ".json") + " > " + folder.file(command + ".txt") +
                             " 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << readBytes(folder.file(command + ".txt"));
    return readBytes(folder.file(command + ".txt"));
}

struct StylePair
{
    std::string name, expected, actual;
    bool resolved = false;
    CellList skip;
};

// Every pair must give every cell the same formatting (or openpyxl cannot read the expected workbook: SKIP).
void expectSameStyles(const std::vector<StylePair> &pairs, const TempFolder &folder)
{
    std::vector<std::string> entries;
    for (const StylePair &pair : pairs)
        entries.push_back("{\"name\": " + jsonString(pair.name) + ", \"expected\": " + jsonString(pair.expected) +
                          ", \"actual\": " + jsonString(pair.actual) +
                          ", \"resolved\": " + (pair.resolved ? "true" : "false") + ", \"skip\": " +
                          jsonCells(pair.skip) + "}");
    std::istringstream lines(runChecker("same-styles", entries, folder));
    int ok = 0, skipped = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("OK ", 0) == 0)
            ++ok;
        else if (line.rfind("SKIP ", 0) == 0)
            ++skipped, std::printf("%s\n", line.c_str());
        else
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(ok + skipped, static_cast<int>(pairs.size()));
    std::printf("openpyxl: %d workbooks with every cell's formatting as expected, %d it cannot read\n", ok, skipped);
}

CellList recordedCells(const std::string &path)
{
    CellList cells;
    for (const RecordedRun &run : Workbook(path).record().runs())
        for (const RecordedCell &cell : run.cells)
            cells.emplace_back(utf16ToUtf8(cell.sheet), cell.cell);
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

TEST(UnmarkRoundTrip, CorpusWorkbooksGetEveryCellsFormattingBack)
{
    TempFolder folder;
    std::vector<StylePair> pairs;
    std::size_t recorded = 0;
    for (const std::string &name : corpusFiles()) {
        const std::string original = folder.file("original-" + name), book = folder.file(name);
        fs::copy_file(corpusFolder() / name, original);
        fs::copy_file(corpusFolder() / name, book);
        const std::size_t cells = markTwice(book);
        recorded += cells;
        const UnmarkOutcome outcome = unmarkWorkbook(book, false);
        EXPECT_EQ(outcome.hadRecord, cells > 0) << name;
        EXPECT_EQ(outcome.restoredCount(), outcome.cells.size()) << name;
        EXPECT_FALSE(Workbook(book).record().exists()) << name;
        // Every part but the ones a record touches is as it was.
        const Package before(original), after(book);
        EXPECT_EQ(before.entryNames(), after.entryNames()) << name;
        pairs.push_back({name, original, book, false, {}});
    }
    EXPECT_GT(recorded, 100u) << "the comparisons marked too few cells for the round trip to show anything";
    if (!openpyxlInstalled())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    expectSameStyles(pairs, folder);
}

// Converts each file with LibreOffice (headless, a profile of its own that keeps stored formula results) to the same
// type into folder; false when LibreOffice failed to write one.
bool saveWithLibreOffice(const std::vector<std::string> &files, const std::string &outFolder, const TempFolder &work)
{
    const fs::path profile = work.path() / "profile" / "user";
    if (!fs::exists(profile / "registrymodifications.xcu")) {
        fs::create_directories(profile);
        writeBytes((profile / "registrymodifications.xcu").string(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
                   "xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><item "
                   "oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
                   "oor:op=\"fuse\"><value>1</value></prop></item></oor:items>\n");
    }
    fs::create_directories(outFolder);
    for (const char *type : {"xlsx", "xlsm"}) {
        std::string command = "timeout 600 soffice -env:UserInstallation=file://" + (work.path() / "profile").string() +
                              " --headless --norestore --convert-to " + type + " --outdir '" + outFolder + "'";
        bool any = false;
        for (const std::string &file : files)
            if (fs::path(file).extension() == std::string(".") + type) {
                command += " '" + file + "'";
                any = true;
            }
        if (any && std::system((command + " >>'" + work.file("soffice.log") + "' 2>&1").c_str()) != 0)
            return false;
    }
    for (const std::string &file : files)
        if (!fs::exists(fs::path(outFolder) / fs::path(file).filename()))
            return false;
    return true;
}

// LibreOffice keeps the record part. It rewrites every style, and changes the look of two kinds of marked cells: the
// first cell of a merged area (its frame is spread over the area's edge cells) and cells of a pivot table (redrawn).
// unmark must restore exactly the cells whose look came through, leave the others, and give every cell outside
// those the formatting LibreOffice gives the unmarked original.
TEST(UnmarkRoundTrip, RecordSurvivesALibreOfficeSaveAndUnmarkStillRestores)
{
    if (!libreOfficeInstalled())
        GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
    if (!openpyxlInstalled())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    TempFolder folder;
    const fs::path originals = folder.path() / "originals", marked = folder.path() / "marked";
    fs::create_directories(originals);
    fs::create_directories(marked);
    std::vector<std::string> names, originalFiles, markedFiles;
    for (const std::string &name : corpusFiles()) {
        fs::copy_file(corpusFolder() / name, originals / name);
        fs::copy_file(corpusFolder() / name, marked / name);
        if (markTwice((marked / name).string()) == 0)
            continue;
        names.push_back(name);
        originalFiles.push_back((originals / name).string());
        markedFiles.push_back((marked / name).string());
    }
    const fs::path expected = folder.path() / "expected", resaved = folder.path() / "resaved";
    ASSERT_TRUE(saveWithLibreOffice(originalFiles, expected.string(), folder)) << readBytes(folder.file("soffice.log"));
    ASSERT_TRUE(saveWithLibreOffice(markedFiles, resaved.string(), folder)) << readBytes(folder.file("soffice.log"));

    // The record comes through whole; openpyxl says which recorded cells LibreOffice drew otherwise, and which it
    // reads otherwise than this engine already in the original (a cell without a format of its own in a row with
    // one takes the row's there).
    std::vector<std::string> marks, starts;
    std::size_t cells = 0;
    auto entry = [](const std::string &name, const fs::path &before, const fs::path &after, const CellList &list) {
        return "{\"name\": " + jsonString(name) + ", \"before\": " + jsonString(before.string()) +
               ", \"after\": " + jsonString(after.string()) + ", \"cells\": " + jsonCells(list) + "}";
    };
    for (const std::string &name : names) {
        const CellList recorded = recordedCells((marked / name).string());
        EXPECT_EQ(recordedCells((resaved / name).string()), recorded) << name << ": the record did not come through";
        cells += recorded.size();
        marks.push_back(entry(name, marked / name, resaved / name, recorded));
        starts.push_back(entry(name, originals / name, expected / name, recorded));
    }
    auto changedLooks = [&folder](const std::vector<std::string> &entries) {
        std::map<std::string, CellList> changed;
        std::istringstream lines(runChecker("changed-looks", entries, folder));
        for (std::string line; std::getline(lines, line);) {
            const auto tab = line.find('\t'), secondTab = line.rfind('\t');
            changed[line.substr(0, tab)].emplace_back(line.substr(tab + 1, secondTab - tab - 1),
                                                      line.substr(secondTab + 1));
        }
        return changed;
    };
    std::map<std::string, CellList> redrawn = changedLooks(marks), readOtherwise = changedLooks(starts);

    std::vector<StylePair> pairs;
    std::size_t left = 0;
    for (const std::string &name : names) {
        const UnmarkOutcome outcome = unmarkWorkbook((resaved / name).string(), false);
        EXPECT_TRUE(outcome.hadRecord) << name;
        CellList restyled;
        for (const UnmarkedCell &cell : outcome.restyled())
            restyled.emplace_back(utf16ToUtf8(cell.sheet), cell.cell);
        std::sort(restyled.begin(), restyled.end());
        CellList &expectedLeft = redrawn[name];
        std::sort(expectedLeft.begin(), expectedLeft.end());
        EXPECT_EQ(restyled, expectedLeft) << name << ": the cells left are not the ones LibreOffice drew otherwise";
        left += restyled.size();
        CellList skip = restyled;
        skip.insert(skip.end(), readOtherwise[name].begin(), readOtherwise[name].end());
        pairs.push_back({name, (expected / name).string(), (resaved / name).string(), true, skip});
    }
    std::printf("LibreOffice: the record of %zu workbooks (%zu cells) came through; %zu cells it drew otherwise\n",
                names.size(), cells, left);
    expectSameStyles(pairs, folder);
}

} // namespace
