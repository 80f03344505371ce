// Worksheet parts read without a tree of their cells: the scan that finds rows and cells in the text (markup of
// every kind around and inside them), malformed text refused, and a save that splices changed, new and removed cells
// into the text and leaves every other byte as it was.
#include "XlsxFixtures.h"

#include "host/Error.h"
#include "host/xlsx/CellReference.h"
#include "host/xlsx/Package.h"
#include "host/xlsx/Utf.h"
#include "host/xlsx/Workbook.h"
#include "host/xlsx/XlsxError.h"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::xlsx;
using namespace veltrane::xlsx::testing;

namespace {

// Path of the first sheet's part in the fixture package; `write` replaces exactly this entry, and
// the error checks expect it as the part the error names.
constexpr const char *kSheetPart = "xl/worksheets/sheet1.xml";

std::string u8(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "?";
    return out;
}

// Wraps rows in a worksheet and sheetData whose names carry the x: prefix bound to the main
// namespace, so the scan and the save can be checked on prefixed markup.
std::string prefixedWorksheet(const std::string &sheetData)
{
    return std::string("<x:worksheet xmlns:x=\"") + kMainNs + "\"><x:sheetData>" + sheetData +
           "</x:sheetData></x:worksheet>";
}

// Every stored cell as "A1=text" in the order forEachStoredCell visits them.
std::vector<std::string> storedCells(Workbook &book)
{
    std::vector<std::string> cells;
    // Rows 1..kMaxRows and columns 1..kMaxColumns span the whole sheet, so every stored cell is
    // reported. The Cell handle is passed on to `text` so the value is read from what the scan
    // found rather than looked up again.
    book.worksheet(0).forEachStoredCell(1, 1, kMaxRows, kMaxColumns,
                                        [&](std::int32_t row, std::int32_t column, Worksheet::Cell cell) {
                                            cells.push_back(cellAddress(row, column) + "=" +
                                                            u8(book.text(0, row, column, cell)));
                                        });
    return cells;
}

// Each test gets its own TempFolder, and every `write` overwrites the same book.xlsx in it, so a
// case must open its Workbook before the next case writes.
class WorksheetTest : public ::testing::Test
{
protected:
    std::string write(const std::string &sheetPart)
    {
        // Start from the fixture with empty sheet data, then swap in the sheet part under test so
        // that only this part varies between cases.
        WorkbookParts parts = smallWorkbook("");
        parts[kSheetPart] = sheetPart;
        const std::string path = folder.file("book.xlsx");
        parts.write(path);
        return path;
    }

    TempFolder folder;
};

TEST_F(WorksheetTest, CellsAreFoundWhateverMarkupSurroundsThem)
{
    // One scan case: the raw sheet part, the cells the scan must report as "address=text", and the
    // extent it must compute.
    struct Case
    {
        const char *name;
        std::string part;
        std::vector<std::string> cells;
        // Compared with extent(): the last row and the last column holding a stored cell, {0, 0}
        // when none is stored. For example, in the out-of-order case B5 and C2 give {5, 3}.
        std::pair<std::int32_t, std::int32_t> extent;
    };
    // Markup that only looks like rows or cells must not count. This covers text inside comments,
    // processing instructions, CDATA and attribute values, as well as unprefixed elements in a
    // prefixed sheet and cells under extLst or a non-row element. So the commented "<row r=\"9\">"
    // leaves the extent at {2, 2}. Values go through the usual XML rules: "x\r\ny" reads as
    // "x\ny", "_x000D_" as '\r', " 12 " as "12", and a type written as a character reference still
    // reads as boolean. The duplicated C2 reports its first value, 3.
    const std::vector<Case> cases = {
        {"comments, instructions and CDATA between rows, in rows and in cells",
         worksheetXml("<!-- <row r=\"9\"> --><?pi <row?>\n"
                      "<row r=\"1\"><!-- <c r=\"Z1\"/> --><c r=\"A1\" t=\"str\"><!-- in --><v><![CDATA[a<b>&</c>]]></v>"
                      "</c><?pi </row>?></row><![CDATA[<row r=\"8\">]]>\n"
                      "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>x &amp; y &#x41;&lt;</t></is></c></row>"),
         {"A1=a<b>&</c>", "B2=x & y A<"},
         {2, 2}},
        {"'>' and the other quote inside attribute values",
         worksheetXml("<row r=\"1\" ht=\"1>2\" spans='1:2'><c r=\"A1\" t=\"str\" q='x\">/y'><v>one</v></c>"
                      "<c r='B1' t='str' q=\"'/>\"><v>two</v></c></row>"),
         {"A1=one", "B1=two"},
         {1, 2}},
        {"self-closing rows and white space between elements",
         worksheetXml("\n  <row r=\"1\"/>\n  <row r=\"2\" s=\"1\" customFormat=\"1\" />\n  <row r=\"3\">\n"
                      "    <c r=\"C3\"><v>3</v></c>\n  </row>\n"),
         {"C3=3"},
         {3, 3}},
        {"self-closing sheet data", std::string("<worksheet xmlns=\"") + kMainNs + "\"><sheetData/></worksheet>", {},
         {0, 0}},
        {"prefixed names: cells are the elements with the prefix of the sheet data",
         prefixedWorksheet("<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c>"
                           "<c r=\"B1\"><v>9</v></c></x:row><row r=\"2\"><c r=\"A2\"><v>8</v></c></row>"),
         {"A1=p"},
         {1, 1}},
        {"elements that are not cells, with cells inside them",
         worksheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><extLst><ext uri=\"u\"><c r=\"Z1\"><v>9</v></c></ext>"
                      "</extLst></row><other><row r=\"7\"><c r=\"A7\"><v>7</v></c></row></other>"),
         {"A1=1"},
         {1, 1}},
        {"plain cells read straight from the text, and cells that need the parser: references, line breaks, other "
         "children, inline strings",
         worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a&amp;b</v></c><c r=\"B1\" t=\"str\"><v>x\r\ny</v></c>"
                      "<c r=\"C1\"><v> 12 </v></c><c r=\"D1\" t='b'><v>1</v></c><c r=\"E1\" t=\"&#98;\"><v>1</v></c>"
                      "<c r=\"F1\"><f>1+1</f><v>2</v></c><c r=\"G1\" t=\"str\"><v></v></c>"
                      "<c r=\"H1\" t=\"str\"><v>7</v ></c><c r=\"I1\" t=\"s\"><v>0</v></c><c r=\"J1\"/>"
                      "<c r=\"K1\" t=\"e\"><v>#N/A</v></c><c r=\"L1\" t=\"str\"><v>a_x000D_b</v></c>"
                      "<c r=\"M1\" t=\"inlineStr\"><is><t>in</t></is></c><c r=\"N1\" t=\"inlineStr\"/></row>"),
         {"A1=a&b", "B1=x\ny", "C1=12", "D1=TRUE", "E1=TRUE", "F1=2", "G1=", "H1=7", "I1=", "J1=", "K1=#N/A",
          "L1=a\rb", "M1=in", "N1="},
         {1, 14}},
        {"rows and cells out of order, a column stored twice",
         worksheetXml("<row r=\"5\"><c r=\"B5\"><v>2</v></c><c r=\"A5\"><v>1</v></c></row>"
                      "<row r=\"2\"><c r=\"C2\"><v>3</v></c><c r=\"C2\"><v>4</v></c></row>"),
         {"C2=3", "A5=1", "B5=2"},
         {5, 3}},
    };
    // SCOPED_TRACE tags each failure with the case name. A fresh Workbook is opened per case
    // because `write` has just replaced the file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Workbook book(write(c.part));
        EXPECT_EQ(storedCells(book), c.cells);
        EXPECT_EQ(book.worksheet(0).extent(), c.extent);
    }

    // A row's own format stands for the cells it does not store.
    Workbook book(write(cases[2].part));
    // An empty Cell handle means "not stored". G2 lies in row 2, which has s="1", so it reports 1;
    // row 3 has no s, so G3 reports 0.
    EXPECT_EQ(book.worksheet(0).storedXf(2, 7, {}), 1);
    EXPECT_EQ(book.worksheet(0).storedXf(3, 7, {}), 0);
}

TEST_F(WorksheetTest, MalformedTextAnywhereIsRefusedNamingThePart)
{
    // 3000 well-formed rows come before the broken end tag, so the check must cover the whole
    // sheet data and not just a leading portion of it.
    std::string manyRows;
    for (int row = 1; row <= 3000; ++row)
        manyRows += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>1</v></c></row>";
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"a comment not closed", worksheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><!-- open</row>")},
        {"end tags in the wrong order", worksheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></row></c>")},
        {"a row not closed", worksheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c>")},
        {"an end tag without its start", worksheetXml("</row><row r=\"1\"/>")},
        {"an attribute value not closed", worksheetXml("<row r=\"1><c r=\"A1\"/></row>")},
        {"a document type declaration in the sheet data", worksheetXml("<!DOCTYPE x><row r=\"1\"/>")},
        {"a CDATA section not closed in a cell", worksheetXml("<row r=\"1\"><c r=\"A1\"><v><![CDATA[1</v></c></row>")},
        {"malformed outside the sheet data", worksheetXml("<row r=\"1\"/>", "<cols><col min=\"1\" max=\"1\"></cols>")},
        {"malformed far into the sheet data", worksheetXml(manyRows + "<row r=\"3001\"><c r=\"A3001\"><v>1</x></c></row>")},
    };
    for (const auto &[name, part] : cases) {
        SCOPED_TRACE(name);
        const std::string path = write(part);
        // Every case must throw an XlsxError of kind BrokenPart that names the sheet part and says
        // "malformed". An open that succeeds records a failure without stopping the loop; any
        // other exception type escapes and fails the test.
        try {
            Workbook book(path);
            ADD_FAILURE() << "opened without error";
        } catch (const XlsxError &error) {
            EXPECT_EQ(error.kind(), XlsxErrorKind::BrokenPart);
            EXPECT_EQ(error.part(), kSheetPart);
            EXPECT_NE(error.description().find("malformed"), std::string::npos) << error.description();
        }
    }
}

TEST_F(WorksheetTest, ASaveSplicesTheChangesIntoTheTextAndReadsBack)
{
    // A format to set on one cell with `setCellFormat`; xf 0 is expected to leave no s attribute.
    struct Format
    {
        std::int32_t row, column;
        int xf;
    };
    // A `removeBareCell` call and the result it must return: true only where a cell carrying
    // nothing but its address and format was taken out.
    struct Removal
    {
        std::int32_t row, column;
        bool removed;
    };
    struct Case
    {
        const char *name;
        // `expected` holds the exact bytes the sheet part must have after the save, so any byte
        // changed outside the splice fails the case.
        std::string part, expected;
        std::vector<Format> formats; // set in this order
        std::vector<Removal> removals; // then these
    };
    // First case, traced: A1's s="1" becomes "3" in place. B1 gets s="2" right after r, keeping
    // its double space. C1's s is dropped for xf 0. The cell without r is column 4 and gets s
    // first. Removal case: A1 and A2 are bare, so they go, and row 2 goes with A2. B1 has a value
    // and A5 has t, so both stay. Row 6 was only just created by a format and disappears, while
    // row 7's existing self-closing row is kept. Row 8 holds nothing, so the call returns false.
    const std::vector<Case> cases = {
        {"formats replaced, added after r (first without r) and taken out; everything else kept",
         worksheetXml("<row r=\"1\" spans=\"1:4\"><!-- keep --><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c>"
                      "<c r='B1'  t=\"n\"><v>0</v></c><c r=\"C1\" s=\"2\"><v>5</v></c>\n<c t=\"n\" ><v>6</v></c></row>"),
         worksheetXml("<row r=\"1\" spans=\"1:4\"><!-- keep --><c r=\"A1\" s=\"3\" t=\"s\"><v>0</v></c>"
                      "<c r='B1' s=\"2\"  t=\"n\"><v>0</v></c><c r=\"C1\"><v>5</v></c>\n<c s=\"1\" t=\"n\" ><v>6</v></c></row>"),
         {{1, 1, 3}, {1, 2, 2}, {1, 3, 0}, {1, 4, 1}},
         {}},
        {"new cells in column order: before, between and after cells, in a self-closing row, before other elements",
         worksheetXml("<row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"D1\"><v>2</v></c></row>"
                      "<row r=\"2\" ht=\"20\" customHeight=\"1\"/><row r=\"3\"><c r=\"A3\"><v>3</v></c><extLst/></row>"),
         worksheetXml("<row r=\"1\"><c r=\"A1\" s=\"1\"/><c r=\"B1\"><v>1</v></c><c r=\"C1\" s=\"2\"/><c r=\"D1\"><v>2</v>"
                      "</c><c r=\"E1\" s=\"3\"/></row><row r=\"2\" ht=\"20\" customHeight=\"1\"><c r=\"B2\" s=\"1\"/></row>"
                      "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\" s=\"2\"/><extLst/></row>"),
         {{1, 3, 2}, {1, 1, 1}, {1, 5, 3}, {2, 2, 1}, {3, 2, 2}},
         {}},
        {"new rows in row order and at the end; format 0 as no attribute",
         worksheetXml("\n<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>\n<row r=\"5\"><c r=\"A5\"><v>2</v></c></row>\n"),
         worksheetXml("\n<row r=\"1\"><c r=\"A1\" s=\"1\"/></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row>\n"
                      "<row r=\"3\"><c r=\"B3\" s=\"2\"/></row><row r=\"4\"><c r=\"A4\"/></row><row r=\"5\"><c r=\"A5\">"
                      "<v>2</v></c></row>\n<row r=\"9\"><c r=\"C9\" s=\"3\"/></row>"),
         {{9, 3, 3}, {4, 1, 0}, {3, 2, 2}, {1, 1, 1}},
         {}},
        {"bare cells taken out, and their rows when nothing else is in them",
         worksheetXml("<row r=\"1\"><c r=\"A1\" s=\"2\"/><c r=\"B1\" s=\"2\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\" "
                      "s=\"2\"/></row><row r=\"3\" ht=\"20\"><c r=\"A3\" s=\"2\"></c></row><row r=\"4\"> <c r=\"A4\"/></row>"
                      "<row r=\"5\"><c r=\"A5\" t=\"n\"/></row><row r=\"7\" ht=\"20\"/>"),
         worksheetXml("<row r=\"1\"><c r=\"B1\" s=\"2\"><v>1</v></c></row><row r=\"3\" ht=\"20\"></row><row r=\"4\"> "
                      "</row><row r=\"5\"><c r=\"A5\" t=\"n\"/></row><row r=\"7\" ht=\"20\"/>"),
         {{6, 1, 1}, {7, 1, 1}},
         {{1, 1, true}, {1, 2, false}, {2, 1, true}, {3, 1, true}, {4, 1, true}, {5, 1, false}, {6, 1, true},
          {7, 1, true}, {8, 1, false}}},
        {"a prefixed sheet: new rows and cells take the prefix of the sheet data",
         prefixedWorksheet("<x:row r=\"2\"><x:c r=\"B2\"><x:v>1</x:v></x:c></x:row>"),
         prefixedWorksheet("<x:row r=\"1\"><x:c r=\"A1\" s=\"1\"/></x:row><x:row r=\"2\"><x:c r=\"A2\" s=\"2\"/>"
                           "<x:c r=\"B2\" s=\"3\"><x:v>1</x:v></x:c></x:row>"),
         {{1, 1, 1}, {2, 1, 2}, {2, 2, 3}},
         {}},
        {"self-closing sheet data opened for new rows",
         std::string("<worksheet xmlns=\"") + kMainNs + "\"><sheetData /><pageMargins left=\"0.7\"/></worksheet>",
         std::string("<worksheet xmlns=\"") + kMainNs +
             "\"><sheetData ><row r=\"2\"><c r=\"B2\" s=\"1\"/></row></sheetData><pageMargins left=\"0.7\"/></worksheet>",
         {{2, 2, 1}},
         {}},
        {"rows and cells out of order in the text: new ones go before the next in order, or after the last",
         worksheetXml("<row r=\"5\"><c r=\"C5\"><v>1</v></c><c r=\"A5\"><v>2</v></c></row><row r=\"3\"><c r=\"A3\"><v>3"
                      "</v></c></row>"),
         worksheetXml("<row r=\"4\"><c r=\"A4\" s=\"1\"/></row><row r=\"5\"><c r=\"B5\" s=\"2\"/><c r=\"C5\"><v>1</v></c>"
                      "<c r=\"A5\" s=\"1\"><v>2</v></c><c r=\"D5\" s=\"3\"/></row><row r=\"3\"><c r=\"A3\"><v>3</v></c>"
                      "</row>"),
         {{5, 1, 1}, {5, 2, 2}, {5, 4, 3}, {4, 1, 1}},
         {}},
    };
    // The book lives in its own scope so it is destroyed and the package closed before the bytes
    // are read back.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.part);
        {
            Workbook book(path, Package::Access::Change);
            Worksheet &sheet = book.worksheet(0);
            for (const Format &format : c.formats)
                sheet.setCellFormat(format.row, format.column, format.xf);
            // Removals run after all formats so that a cell created by `setCellFormat` in the same
            // session, such as A6, can be taken out again.
            for (const Removal &removal : c.removals)
                EXPECT_EQ(sheet.removeBareCell(removal.row, removal.column), removal.removed)
                    << cellAddress(removal.row, removal.column);
            book.save();
        }
        EXPECT_EQ(Package(path).read(kSheetPart), c.expected);
        // Reopen from disk. Each formatted cell must exist unless a successful removal covered it,
        // and each existing one must carry the xf that was set.
        Workbook reread(path);
        Worksheet &sheet = reread.worksheet(0);
        for (const Format &format : c.formats) {
            const bool removed = std::any_of(c.removals.begin(), c.removals.end(), [&](const Removal &removal) {
                return removal.removed && removal.row == format.row && removal.column == format.column;
            });
            const Worksheet::Cell cell = sheet.findCell(format.row, format.column);
            EXPECT_EQ(static_cast<bool>(cell), !removed) << cellAddress(format.row, format.column);
            if (cell) {
                EXPECT_EQ(sheet.storedXf(format.row, format.column, cell), format.xf)
                    << cellAddress(format.row, format.column);
            }
        }
    }
}

// The part keeps the bytes it was read with: a second save writes the changes of both.
TEST_F(WorksheetTest, ASecondSaveKeepsTheChangesOfTheFirst)
{
    // A1 starts with no format. The first save gives it xf 2; the second save adds B1's xf 3 and a
    // fill on A3 on top of the already saved text.
    const std::string path = write(worksheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    Workbook book(path, Package::Access::Change);
    book.worksheet(0).setCellFormat(1, 1, 2);
    book.save();
    book.worksheet(0).setCellFormat(1, 2, 3);
    book.setInteriorColorIndex(0, 3, 1, 6);
    book.save();
    Workbook reread(path);
    // The first save's format must survive the second save, so the second splice must start from
    // the bytes the first save wrote.
    EXPECT_EQ(reread.worksheet(0).storedXf(1, 1, reread.worksheet(0).findCell(1, 1)), 2);
    EXPECT_EQ(reread.worksheet(0).storedXf(1, 2, reread.worksheet(0).findCell(1, 2)), 3);
    EXPECT_EQ(reread.interiorColorIndex(0, 3, 1), 6);
}

// Pending changes are kept once per distinct change; a write met before is taken from what it gave then, which
// must depend on the cell format the change is relative to.
TEST_F(WorksheetTest, AWriteGivesWhatItGivesOnEachBaseFormat)
{
    // A1 and C1 have no s while B1 has s="4", so the same write meets two different base formats.
    WorkbookParts parts = smallWorkbook("<row r=\"1\"><c r=\"A1\"/><c r=\"B1\" s=\"4\"/><c r=\"C1\"/></row>");
    std::string &styles = parts["xl/styles.xml"];
    // Appends a border with a medium left line and an xf using it. B1's s="4" is expected to point
    // at this xf, since the fixture's table has formats 0..3.
    styles.replace(styles.find("</borders>"), 10,
                   "<border><left style=\"medium\"/><right/><top/><bottom/><diagonal/></border></borders>");
    styles.replace(styles.find("</cellXfs>"), 10,
                   "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"2\" xfId=\"0\"/></cellXfs>");
    const std::string path = folder.file("book.xlsx");
    parts.write(path);
    {
        Workbook book(path, Package::Access::Change);
        constexpr int dash = -4115; // xlDash
        // The same two writes go to all three cells. C1 shares A1's base 0 and may reuse A1's
        // result, but B1 must not: its medium line would read Thin if the cached result ignored
        // the base.
        for (int column : {1, 2, 3}) {
            book.setBorderLineStyle(0, 1, column, host::xl::EdgeLeft, dash);
            book.setInteriorColorIndex(0, 1, column, 6);
        }
        EXPECT_EQ(book.look(0, 1, 1).left.weight, host::xl::Thin);
        EXPECT_EQ(book.look(0, 1, 2).left.weight, host::xl::Medium); // a medium line stays medium when dashed
        EXPECT_EQ(book.look(0, 1, 3).left.weight, host::xl::Thin);
        // A colour index the application refuses throws Error, and A2 must be left with no pending
        // entry at all.
        EXPECT_THROW(book.setInteriorColorIndex(0, 2, 1, 99), Error);
        EXPECT_EQ(book.worksheet(0).pendingChange(2, 1), nullptr); // a refused write leaves nothing behind
        // B1's pending entry records both the fill it asked for and base xf 4, which the cached
        // result depends on.
        ASSERT_NE(book.worksheet(0).pendingChange(1, 2), nullptr);
        EXPECT_EQ(book.worksheet(0).pendingChange(1, 2)->fill, 6);
        EXPECT_EQ(book.worksheet(0).pendingBaseXf(1, 2), 4);
        book.save();
    }
    Workbook book(path);
    for (int column : {1, 2, 3})
        EXPECT_EQ(book.interiorColorIndex(0, 1, column), 6) << column;
    EXPECT_EQ(book.look(0, 1, 1).left.weight, host::xl::Thin);
    EXPECT_EQ(book.look(0, 1, 2).left.weight, host::xl::Medium);
    const Worksheet &sheet = book.worksheet(0);
    // After reopening, A1 and C1 share one stored xf and B1 has another, showing that one new
    // format was written per distinct base.
    EXPECT_EQ(sheet.storedXf(1, 1, sheet.findCell(1, 1)), sheet.storedXf(1, 3, sheet.findCell(1, 3)));
    EXPECT_NE(sheet.storedXf(1, 1, sheet.findCell(1, 1)), sheet.storedXf(1, 2, sheet.findCell(1, 2)));
}

// A part in UTF-16 is read like any other and written back in UTF-8 when it changes.
TEST_F(WorksheetTest, AUtf16PartIsReadAndWrittenAsUtf8)
{
    // Drops as many leading bytes as the UTF-8 declaration plus newline has, and puts a
    // declaration naming UTF-16 in front. The inline string holds two non-ASCII characters.
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                             worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>gr\xC3\xBC\xC3\x9F</t></is>"
                                          "</c></row>")
                                 .substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n").size());
    // Starts with the byte order mark FF FE, then writes each UTF-16 code unit low byte first,
    // which is little-endian.
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : utf8ToUtf16(utf8)) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    const std::string path = write(utf16);
    {
        Workbook book(path, Package::Access::Change);
        // The text is compared as UTF-16 rather than through u8, so the two non-ASCII characters
        // are checked exactly.
        EXPECT_EQ(book.text(0, 1, 1), u"gr\u00FC\u00DF");
        book.setInteriorColorIndex(0, 1, 1, 6);
        book.save();
    }
    const std::string saved = Package(path).read(kSheetPart);
    // 38 is the length of the declaration naming UTF-8. The changed part must be rewritten in
    // UTF-8 and declared as such.
    EXPECT_EQ(saved.substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    Workbook book(path);
    EXPECT_EQ(book.text(0, 1, 1), u"gr\u00FC\u00DF");
    EXPECT_EQ(book.interiorColorIndex(0, 1, 1), 6);
}

} // namespace
