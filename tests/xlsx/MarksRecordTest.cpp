// The record of marks a workbook keeps and unmark, which takes the marks back from it: what a comparison records,
// runs appended, the record found wherever another program leaves it, cells restyled since left alone, a dry run, the
// refusals, and copies written beside the workbook.
#include "XlsxFixtures.h"

#include "cli/Cli.h"
#include "host/Error.h"
#include "host/xlsx/MarksRecord.h"
#include "host/xlsx/Unmark.h"
#include "host/xlsx/Utf.h"
#include "host/xlsx/Workbook.h"
#include "host/xlsx/WorkbookLock.h"
#include "host/xlsx/XlsxError.h"
#include "support/OrdinaryUser.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

using namespace veltrane;
using namespace veltrane::xlsx;
using namespace veltrane::xlsx::testing;

namespace {

// Data!A1:A4: "apple" (bold, centred, a number format, a green left edge and a diagonal), "apple" (no format),
// "aple" (a percentage format), "pear"; Data!A6 "pear".
WorkbookParts fruitWorkbook()
{
    // A5 is left out, so A6 lies outside Data!A1:A4 and only the second compare in the append test
    // reaches it.
    return smallWorkbook("<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>apple</t></is></c></row>"
                         "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>apple</t></is></c></row>"
                         "<row r=\"3\"><c r=\"A3\" s=\"3\" t=\"inlineStr\"><is><t>aple</t></is></c></row>"
                         "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>pear</t></is></c></row>"
                         "<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t>pear</t></is></c></row>");
}

// Runs the compare command with --quiet plus the given arguments, output captured; a non-zero exit
// fails with the error text, and ASSERT_EQ in this void helper stops only the helper, not the
// calling test.
void compare(const std::vector<std::string> &arguments)
{
    std::vector<const char *> argv{"veltrane-cli", "compare", "--quiet"};
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    std::ostringstream out, err;
    ASSERT_EQ(cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err, false), 0) << err.str();
}

// Reads every entry of the package into a map by name, so two snapshots compare entry by entry and
// a mismatch names the entry.
std::map<std::string, std::string> entries(const std::string &path)
{
    const Package package(path);
    std::map<std::string, std::string> contents;
    for (const std::string &name : package.entryNames())
        contents[name] = package.read(name);
    return contents;
}

// Formats each outcome cell as "Sheet!Cell", adding " left" for a cell not restored.
std::vector<std::string> names(const std::vector<UnmarkedCell> &cells)
{
    std::vector<std::string> out;
    for (const UnmarkedCell &cell : cells)
        out.push_back(utf16ToUtf8(cell.sheet) + "!" + cell.cell + (cell.restored ? "" : " left"));
    return out;
}

class MarksRecordTest : public ::testing::Test
{
protected:
    TempFolder folder;
    // folder is declared first, so it already exists when book is initialised from it.
    std::string book = folder.file("fruit.xlsx");
    // Each test starts from a freshly written fruit workbook.
    void SetUp() override { fruitWorkbook().write(book); }
};

TEST_F(MarksRecordTest, CompareRecordsEveryMarkedCellAndUnmarkLeavesNoTrace)
{
    // Snapshot before any run, compared at the end except for the style sheet.
    const auto original = entries(book);
    compare({"--range", "Data!A1:A4", book});

    auto marked = entries(book);
    ASSERT_TRUE(marked.count("customXml/item1.xml"));
    EXPECT_NE(marked["customXml/item1.xml"].find(kMarksNamespace), std::string::npos);
    // The itemID must be a braced, uppercase version-4 GUID: the third group starts with 4 and the
    // fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_search(
        marked["customXml/itemProps1.xml"],
        std::regex("ds:itemID=\"\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}\"")))
        << marked["customXml/itemProps1.xml"];
    EXPECT_NE(marked["customXml/itemProps1.xml"].find("ds:schemaRef ds:uri=\"urn:kestrelby:veltrane:marks:1\""),
              std::string::npos);
    EXPECT_NE(marked["customXml/_rels/item1.xml.rels"].find("relationships/customXmlProps\" Target=\"itemProps1.xml\""),
              std::string::npos);
    // The test expects the workbook relationship to the record under the id rId5.
    EXPECT_NE(marked["xl/_rels/workbook.xml.rels"].find(
                  "Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml\" "
                  "Target=\"../customXml/item1.xml\""),
              std::string::npos);
    EXPECT_NE(marked["[Content_Types].xml"].find("<Override PartName=\"/customXml/itemProps1.xml\" ContentType=\"application/"
                                                  "vnd.openxmlformats-officedocument.customXmlProperties+xml\"/>"),
              std::string::npos);

    Workbook workbook(book);
    const std::vector<RecordedRun> runs = workbook.record().runs();
    ASSERT_EQ(runs.size(), 1u);
    // A run given only --range records this mode text and 75 as the percentage.
    EXPECT_EQ(runs[0].mode, u"Find Fuzzy Duplicates Within One Selection (Range)");
    EXPECT_EQ(runs[0].percentage, 75);
    // UTC time to the second, ending in Z.
    EXPECT_TRUE(std::regex_match(runs[0].comparedAt, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
    // Three cells of A1:A4 are recorded: both "apple" cells and "aple"; "pear" at A4 has no
    // partner in the range.
    ASSERT_EQ(runs[0].cells.size(), 3u);
    // runs[0].cells holds A2, A1, A3 in that order, the same order in which unmark lists them
    // below.
    const RecordedCell &aple = runs[0].cells[2];
    EXPECT_EQ(aple.sheet, u"Data");
    EXPECT_EQ(aple.cell, "A3");
    EXPECT_EQ(aple.group, 1);
    EXPECT_EQ(aple.partnerSheet, u"Data");
    EXPECT_EQ(aple.partnerCell, "A1");
    EXPECT_EQ(aple.score, 89);
    EXPECT_FALSE(aple.recoloured);
    // Looks as the style sheet held them: A1's green edge and diagonal before, the run's fill and frame after.
    const RecordedCell &first = runs[0].cells[1];
    ASSERT_EQ(first.cell, "A1");
    // The before look keeps A1's own border, the green left edge and the diagonal, with the colour
    // also written as the rgb it showed.
    EXPECT_EQ(writtenForm(childByLocalName(first.before, "border")),
              "<border diagonalUp=\"1\"><left style=\"thin\"><color rgb=\"FF00FF00\" v:shown=\"00FF00\"></></><right></>"
              "<top></><bottom></><diagonal style=\"thin\"></></>");
    // fillKey and borderKey reduce the after look to a solid red fill and four thick green edges.
    EXPECT_EQ(workbook.styles().fillKey(childByLocalName(first.after, "fill")), "solid FF0000");
    EXPECT_EQ(workbook.styles().borderKey(childByLocalName(first.after, "border")),
              "thick 00FF00;thick 00FF00;thick 00FF00;thick 00FF00;");

    // false makes this a real run; the dry-run test passes true.
    const UnmarkOutcome outcome = unmarkWorkbook(book, false);
    EXPECT_TRUE(outcome.hadRecord);
    EXPECT_EQ(outcome.runs, 1);
    EXPECT_EQ(names(outcome.cells), (std::vector<std::string>{"Data!A2", "Data!A1", "Data!A3"}));
    // The sheet, the relationships and the content types are as they were, byte for byte; only the style sheet
    // keeps the formats the run added.
    auto after = entries(book);
    // The style sheet is left out on both sides because formats added by the run stay in it.
    after.erase("xl/styles.xml");
    auto expected = original;
    expected.erase("xl/styles.xml");
    EXPECT_EQ(after, expected);
}

TEST_F(MarksRecordTest, LaterRunsAreAppendedAndTakenBackLatestFirst)
{
    compare({"--range", "Data!A1:A4", book});
    // Kept to show that later runs append to the same record part rather than changing its
    // properties.
    const std::string props = entries(book)["customXml/itemProps1.xml"];
    // A second run marks A4 and A6; then a third, by hand, gives A4 another fill on top of the second run's.
    compare({"--range", "Data!A4:A6", book});
    {
        Workbook workbook(book, Package::Access::Change);
        // Sheet 0, row 4, column 1 is Data!A4, given palette fill 8 over the second run's fill.
        workbook.setInteriorColorIndex(0, 4, 1, 8);
        host::WorkbookMarks marks;
        marks.mode = u"by hand";
        marks.percentage = 50;
        marks.matchOptions = "case,order";
        marks.comparedAt = "2999-01-01T00:00:00Z";
        // This entry is read back below as group 9 with recoloured set.
        marks.cells.push_back({u"Data", "A4", 4, 1, u"pear", 9, u"Data", "A6", 100, 8, 0, true});
        workbook.recordMarks(marks);
        workbook.save();
    }
    const auto marked = entries(book);
    EXPECT_EQ(marked.count("customXml/item2.xml"), 0u) << "a second record part";
    EXPECT_EQ(marked.at("customXml/itemProps1.xml"), props);
    const std::vector<RecordedRun> runs = Workbook(book).record().runs();
    // Two compare runs and the one by hand, in the order they were recorded.
    ASSERT_EQ(runs.size(), 3u);
    // The second run marked A4 and A6.
    EXPECT_EQ(runs[1].cells.size(), 2u);
    // A compare run without match options records an empty text.
    EXPECT_EQ(runs[0].matchOptions, "");
    EXPECT_EQ(runs[2].matchOptions, "case,order");
    EXPECT_EQ(runs[2].percentage, 50);
    EXPECT_TRUE(runs[2].cells[0].recoloured);
    EXPECT_EQ(runs[2].cells[0].group, 9);

    const UnmarkOutcome outcome = unmarkWorkbook(book, false);
    EXPECT_EQ(outcome.runs, 3);
    // Five cells were marked in all, A1, A2, A3, A4 and A6, with A4 in both later runs; the
    // expected count is five.
    EXPECT_EQ(outcome.restoredCount(), 5u) << ::testing::PrintToString(names(outcome.cells));
    // Taking the runs back latest first, the by-hand fill, then the second run, then the first,
    // leaves the sheet part byte for byte as the fixture wrote it.
    EXPECT_EQ(entries(book).at("xl/worksheets/sheet1.xml"), fruitWorkbook()["xl/worksheets/sheet1.xml"]);
}

TEST_F(MarksRecordTest, CellsRestyledSinceAreLeftAndListed)
{
    compare({"--range", "Data!A1:A4", book});
    {
        Workbook workbook(book, Package::Access::Change);
        // Changing A2's fill and removing A3's top edge after the run makes their looks differ
        // from what the run recorded as after.
        workbook.setInteriorColorIndex(0, 2, 1, 6);                             // A2: another fill
        workbook.setBorderLineStyle(0, 3, 1, host::xl::EdgeTop, host::xl::None); // A3: one edge less
        workbook.save();
    }
    const UnmarkOutcome outcome = unmarkWorkbook(book, false);
    // Both are listed as restyled and left; only A1 is restored.
    EXPECT_EQ(names(outcome.restyled()), (std::vector<std::string>{"Data!A2 left", "Data!A3 left"}));
    EXPECT_EQ(outcome.restoredCount(), 1u);
    Workbook workbook(book);
    // The record is removed although two cells were left.
    EXPECT_FALSE(workbook.record().exists());
    // A2 keeps the fill 6 set after the run.
    EXPECT_EQ(workbook.interiorColorIndex(0, 2, 1), 6);
    EXPECT_EQ(workbook.interiorColorIndex(0, 1, 1), host::xl::None);
    // A1 is back on its stored style entry 1, the s="1" the fixture gave it.
    EXPECT_EQ(workbook.worksheet(0).storedXf(1, 1, workbook.worksheet(0).findCell(1, 1)), 1);
}

// LibreOffice keeps the record but moves its relationship to the package and writes every colour its own way (rgb
// instead of palette entries, with a palette of its own). The record is still found and every cell restored.
TEST_F(MarksRecordTest, RecordIsFoundAndMatchedWhereverAnotherProgramLeavesIt)
{
    WorkbookParts parts = fruitWorkbook();
    // A1's green left edge becomes palette entry 11 before the run, so the record's before look
    // holds a palette colour.
    parts["xl/styles.xml"] = std::regex_replace(parts["xl/styles.xml"], std::regex("color rgb=\"FF00FF00\""),
                                                "color indexed=\"11\""); // A1's green edge as a palette entry
    parts.write(book);
    compare({"--range", "Data!A1:A4", book});
    WorkbookParts moved;
    for (auto &[name, content] : entries(book)) {
        // "$01" is the two-digit form of group 1 (Props or nothing), followed by a literal 7, so
        // item1.xml becomes item7.xml and itemProps1.xml becomes itemProps7.xml, in names and in
        // contents.
        std::string renamed = std::regex_replace(name, std::regex("item(Props)?1\\.xml"), "item$017.xml");
        std::string text = std::regex_replace(content, std::regex("item(Props)?1\\.xml"), "item$017.xml");
        // The relationship from the workbook part to the record is dropped here and, below, a
        // package-level one pointing at item7.xml takes its place.
        if (name == "xl/_rels/workbook.xml.rels")
            text = std::regex_replace(text, std::regex("<Relationship Id=\"rId5\"[^>]*/>"), "");
        if (name == "_rels/.rels")
            text = std::regex_replace(text, std::regex("</Relationships>"),
                                      "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/"
                                      "officeDocument/2006/relationships/customXml\" "
                                      "Target=\"../customXml/item7.xml\"/></Relationships>");
        if (name == "xl/styles.xml") {
            // Palette entries as rgb, and a palette in which entry 10 is no longer red.
            text = std::regex_replace(text, std::regex("fgColor indexed=\"10\""), "fgColor rgb=\"FFFF0000\"");
            text = std::regex_replace(text, std::regex("color indexed=\"11\""), "color rgb=\"FF00FF00\"");
            // A palette of 64 identical entries, so looking up 10 or 11 in it gives neither red
            // nor green; restoring must match the recorded looks by colour.
            std::string palette = "<colors><indexedColors>";
            for (int i = 0; i < 64; ++i)
                palette += "<rgbColor rgb=\"FF123456\"/>";
            text = std::regex_replace(text, std::regex("</cellXfs>"), "</cellXfs>" + palette + "</indexedColors></colors>");
        }
        moved[renamed] = text;
    }
    moved.write(book);

    // All three cells must be restored despite the renamed parts, the moved relationship and the
    // rewritten colours.
    const UnmarkOutcome outcome = unmarkWorkbook(book, false);
    EXPECT_EQ(outcome.restoredCount(), 3u) << ::testing::PrintToString(names(outcome.cells));
    const auto after = entries(book);
    // No entry name still contains "item", so the record parts were found under their new numbers
    // and removed.
    for (const auto &[name, content] : after)
        EXPECT_EQ(name.find("item"), std::string::npos) << name;
    // The package-level relationship added above is removed too, and the content types no longer
    // mention customXml.
    EXPECT_EQ(after.at("_rels/.rels").find("customXml"), std::string::npos) << after.at("_rels/.rels");
    EXPECT_EQ(after.at("[Content_Types].xml").find("customXml"), std::string::npos);
    // A1's green edge comes back as green, although palette entries no longer give it.
    Workbook workbook(book);
    EXPECT_EQ(workbook.look(0, 1, 1).left.rgb, 0x00FF00u);
    // The run's fill is gone: fillRgb is expected to be zero.
    EXPECT_FALSE(workbook.look(0, 1, 1).fillRgb);
}

TEST_F(MarksRecordTest, OtherCustomXmlPartsStayAsTheyAre)
{
    const std::string pivots = folder.file("pivots.xlsx");
    // A corpus workbook that already has custom XML parts of its own.
    fs::copy_file(corpusFolder() / "cal_pivots.xlsx", pivots);
    const auto original = entries(pivots);
    // Without a record, unmark reports none and leaves the file byte for byte as the corpus copy.
    const UnmarkOutcome none = unmarkWorkbook(pivots, false);
    EXPECT_FALSE(none.hadRecord);
    EXPECT_EQ(readBytes(pivots), readBytes((corpusFolder() / "cal_pivots.xlsx").string()));

    compare({"--range", "DataSheet!A1:J11", pivots});
    const auto marked = entries(pivots);
    // The existing item1 is kept, so the record is numbered item2.
    ASSERT_TRUE(marked.count("customXml/item2.xml")) << "the record takes the first free number";
    for (const auto &[name, content] : original) {
        if (name.rfind("customXml/", 0) == 0) {
            // The workbook's own customXml entries are unchanged by the run.
            EXPECT_EQ(marked.at(name), content) << name;
        }
    }
    EXPECT_TRUE(unmarkWorkbook(pivots, false).hadRecord);
    // After unmark every original entry except the style sheet is back, and the size check shows
    // no extra entries remain.
    auto after = entries(pivots);
    for (const auto &[name, content] : original) {
        if (name != "xl/styles.xml") {
            EXPECT_EQ(after[name], content) << name;
        }
    }
    EXPECT_EQ(after.size(), original.size());
}

TEST_F(MarksRecordTest, DryRunWritesNothingAndClaimsNothing)
{
    compare({"--range", "Data!A1:A4", book});
    const std::string bytes = readBytes(book);
    // A lock file such as another program leaves; a real run refuses on it, but the dry run must
    // not.
    writeBytes(lockFilePath(book), ",someone,elsewhere,01.01.2026 10:00,file:///x;"); // held by another program
    const UnmarkOutcome dry = unmarkWorkbook(book, true);
    EXPECT_TRUE(dry.hadRecord);
    // The dry run still reports the three cells it would restore.
    EXPECT_EQ(dry.restoredCount(), 3u);
    EXPECT_EQ(readBytes(book), bytes);
    // The lock file is neither removed nor replaced.
    EXPECT_EQ(readBytes(lockFilePath(book)), ",someone,elsewhere,01.01.2026 10:00,file:///x;");
}

TEST_F(MarksRecordTest, RefusedWorkbooksAreLeftAsTheyWere)
{
    compare({"--range", "Data!A1:A4", book});
    const std::string bytes = readBytes(book);
    // Checks the error number, a phrase of the message, and that the workbook's bytes are
    // unchanged after the refusal.
    auto expectRefused = [&](int number, const std::string &words) {
        try {
            unmarkWorkbook(book, false);
            ADD_FAILURE() << "not refused: " << words;
        } catch (const Error &error) {
            EXPECT_EQ(error.number(), number) << error.what();
            EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
        }
        EXPECT_EQ(readBytes(book), bytes) << words;
    };

    writeBytes(lockFilePath(book), ",someone,elsewhere,01.01.2026 10:00,file:///x;");
    expectRefused(errnum::FileAccess, "open in LibreOffice or another program");
    // The lock file is removed so it does not cause the refusal in the next case.
    fs::remove(lockFilePath(book));

    // The folder gets full permissions and the workbook is made read-only for everyone; the check
    // then runs through asOrdinaryUser and must return true, meaning FileAccess with "read-only"
    // in the message.
    fs::permissions(folder.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(book, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(veltrane::testing::asOrdinaryUser([&] {
        try {
            unmarkWorkbook(book, false);
        } catch (const Error &error) {
            return error.number() == errnum::FileAccess &&
                   std::string(error.what()).find("read-only") != std::string::npos;
        }
        // Reached only if unmark did not throw, which fails the expectation.
        return false;
    }));
    // Owner write is given back so the protected workbook can be written below.
    fs::permissions(book, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(readBytes(book), bytes);

    // Protected against formatting after the run: nothing is taken back rather than part of it.
    auto parts = entries(book);
    WorkbookParts protectedParts;
    for (auto &[name, content] : parts)
        protectedParts[name] = name == "xl/worksheets/sheet1.xml"
                                   ? std::regex_replace(content, std::regex("</sheetData>"),
                                                        "</sheetData><sheetProtection sheet=\"1\"/>")
                                   : content;
    protectedParts.write(book);
    const std::string protectedBytes = readBytes(book);
    try {
        unmarkWorkbook(book, false);
        ADD_FAILURE() << "a protected sheet was changed";
    } catch (const Error &error) {
        // The whole unmark is refused with ApplicationDefined naming the sheet, and no cell is
        // taken back.
        EXPECT_EQ(error.number(), errnum::ApplicationDefined);
        EXPECT_NE(std::string(error.what()).find("Sheet 'Data' is protected against formatting cells"),
                  std::string::npos);
    }
    EXPECT_EQ(readBytes(book), protectedBytes);
}

TEST_F(MarksRecordTest, CopiesAreWrittenBesideAndNeverOverAFile)
{
    const std::string bytes = readBytes(book);
    // Opened without Change access; it can still be edited in memory and copied.
    Workbook workbook(book); // only read: a copy needs no claim on the workbook
    // A4 gets palette fill 3, matching the one mark recorded below.
    workbook.setInteriorColorIndex(0, 4, 1, 3);
    host::WorkbookMarks marks;
    marks.cells.push_back({u"Data", "A4", 4, 1, u"pear", 1, u"Data", "A6", 100, 3, 4, false});
    workbook.recordMarks(marks);

    const std::string existing = folder.file("existing.xlsx");
    writeBytes(existing, "mine");
    // A copy onto an existing file throws SaveFailed and leaves that file's bytes alone.
    try {
        workbook.saveCopyAs(existing);
        ADD_FAILURE() << "written over an existing file";
    } catch (const XlsxError &error) {
        EXPECT_EQ(error.kind(), XlsxErrorKind::SaveFailed);
    }
    EXPECT_EQ(readBytes(existing), "mine");

    const std::string copy = folder.file("copy.xlsx");
    // With umask 022 the copy is expected at mode 0644; the previous mask is put back right after.
    const mode_t mask = ::umask(022);
    workbook.saveCopyAs(copy);
    ::umask(mask);
    EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0644));
    // Writing the copy leaves the source's bytes unchanged.
    EXPECT_EQ(readBytes(book), bytes);
    EXPECT_EQ(Workbook(copy).interiorColorIndex(0, 4, 1), 3);
    EXPECT_EQ(Workbook(copy).record().runs().size(), 1u);
    // No temporary file with ".saving-" in its name is left in the folder.
    for (const auto &entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();
    // The copy carries the record, so unmark restores its one cell.
    EXPECT_EQ(unmarkWorkbook(copy, false).restoredCount(), 1u);
}

} // namespace
