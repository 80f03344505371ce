// The embedded workbook engine on small packages built in the test: values and their texts, colours, formats written
// and saved, the parts a save leaves alone, and bad input.
#include "XlsxFixtures.h"

#include "cli/Cli.h"
#include "host/Error.h"
#include "host/xlsx/Package.h"
#include "host/xlsx/Palette.h"
#include "host/xlsx/Workbook.h"
#include "host/xlsx/XlsxError.h"
#include "host/xlsx/XlsxHost.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sstream>

#include <sys/stat.h>

using namespace veltrane;
using namespace veltrane::xlsx;
using namespace veltrane::xlsx::testing;

namespace {

// Same narrowing as in the worksheet tests: each unit below 0x80 is copied, and anything else
// becomes '?'.
std::string u8(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "?";
    return out;
}

// Clears edges 5 and 6, which the highlight test later checks as the diagonals. Edges 7 to 10 are
// then made continuous, thick and coloured `border`, and finally the fill is set. Every call is a
// separate pending change on the same cell.
void highlight(Workbook &book, int sheet, int row, int column, int border, int fill)
{
    book.setBorderLineStyle(sheet, row, column, 5, host::xl::None);
    book.setBorderLineStyle(sheet, row, column, 6, host::xl::None);
    for (int edge : {7, 8, 9, 10}) {
        book.setBorderLineStyle(sheet, row, column, edge, host::xl::Continuous);
        book.setBorderWeight(sheet, row, column, edge, host::xl::Thick);
        book.setBorderColorIndex(sheet, row, column, edge, border);
    }
    book.setInteriorColorIndex(sheet, row, column, fill);
}

// Reads one part's raw bytes from the package and parses them with pugixml for structural checks.
// The load result is not checked, so an unparsable part yields an empty document whose lookups
// return empty nodes.
pugi::xml_document parsePart(const std::string &path, const std::string &part)
{
    Package package(path);
    pugi::xml_document document;
    std::string text = package.read(part);
    document.load_buffer(text.data(), text.size());
    return document;
}

class XlsxEngineTest : public ::testing::Test
{
protected:
    TempFolder folder;
};

TEST_F(XlsxEngineTest, CellValuesDisplayAsTheirTexts)
{
    // Index 1 has two rich runs plus a phonetic run that must not show, so it reads as "rich text
    // ". Index 2 holds an escaped carriage return, and index 3 is a single preserved space.
    const std::string strings =
        "<si><t>plain</t></si>"
        "<si><r><rPr><b/></rPr><t>rich </t></r><r><t xml:space=\"preserve\">text </t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh><phoneticPr fontId=\"0\"/></si>"
        "<si><t>line_x000D_break</t></si>"
        "<si><t xml:space=\"preserve\"> </t></si>";
    // Worked values: A3 with s="1" shows "1.500" and C3 with s="3" shows "25.00%" through the
    // fixture's formats. D3 has a formula but no value, so it is empty. E3's style 99 is beyond
    // the table and falls back to general, giving "2". The unnumbered row becomes row 4 and its
    // cells A4 and B4.
    const std::string cells =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
        "<c r=\"D1\" t=\"s\"><v>3</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>inline</t></is></c><c r=\"B2\" t=\"b\"><v>1</v></c>"
        "<c r=\"C2\" t=\"e\"><v>#N/A</v></c><c r=\"D2\"><v>1234567.891</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" s=\"1\"><v>1.5</v></c><c r=\"B3\" t=\"str\"><f>A1&amp;\"x\"</f><v>plainx</v></c>"
        "<c r=\"C3\" s=\"3\"><v>0.25</v></c><c r=\"D3\"><f>1+1</f></c><c r=\"E3\" s=\"99\"><v>2</v></c></row>"
        "<row><c><v>10</v></c><c><v>11</v></c></row>"; // rows and cells without addresses follow the previous ones
    WorkbookParts parts = smallWorkbook(cells, strings);
    parts.write(folder.file("values.xlsx"));
    Workbook book(folder.file("values.xlsx"));

    // (9, 9) was never stored, so it must read as empty text rather than throw.
    const std::vector<std::tuple<int, int, std::u16string>> expected = {
        {1, 1, u"plain"},      {1, 2, u"rich text "}, {1, 3, u"line\rbreak"}, {1, 4, u" "},
        {2, 1, u"inline"},     {2, 2, u"TRUE"},       {2, 3, u"#N/A"},        {2, 4, u"1234567.891"},
        {3, 1, u"1.500"},      {3, 2, u"plainx"},     {3, 3, u"25.00%"},      {3, 4, u""},
        {3, 5, u"2"},          {4, 1, u"10"},         {4, 2, u"11"},          {9, 9, u""},
    };
    for (const auto &[row, column, text] : expected)
        EXPECT_EQ(u8(book.text(0, row, column)), u8(text)) << "row " << row << " column " << column;
}

TEST_F(XlsxEngineTest, PartsAreFoundThroughRelationshipsWhateverTheirNamesAndPrefixes)
{
    // A strict-vocabulary package with prefixed elements and parts in unusual places.
    const std::string strictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    // Everything is reached through relationships; the content types list only defaults, with no
    // overrides naming these parts.
    const std::string strictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
    WorkbookParts parts;
    parts["[Content_Types].xml"] = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    // The main relationship uses an absolute target, so it resolves from the package root to
    // book/Main.xml.
    parts["_rels/.rels"] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"a\" Type=\"" + strictRel + "/officeDocument\" Target=\"/book/Main.xml\"/></Relationships>";
    // Targets resolve relative to book/: "../data/first.xml" gives data/first.xml, while
    // "data/second.xml" gives book/data/second.xml. A reader that assumed xl/ would find neither.
    parts["book/_rels/Main.xml.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"s1\" Type=\"" + strictRel + "/worksheet\" Target=\"../data/first.xml\"/>"
        "<Relationship Id=\"s2\" Type=\"" + strictRel + "/worksheet\" Target=\"data/second.xml\"/>"
        "<Relationship Id=\"st\" Type=\"" + strictRel + "/sharedStrings\" Target=\"strings.xml\"/></Relationships>";
    // The workbook sets the 1904 date system, makes the second tab active and hides the first
    // sheet.
    parts["book/Main.xml"] = "<x:workbook xmlns:x=\"" + strictMain + "\" xmlns:r=\"" + strictRel + "\">"
                             "<x:workbookPr date1904=\"true\"/><x:bookViews><x:workbookView activeTab=\"1\"/></x:bookViews>"
                             "<x:sheets><x:sheet name=\"First\" sheetId=\"1\" state=\"hidden\" r:id=\"s1\"/>"
                             "<x:sheet name=\"Second\" sheetId=\"2\" r:id=\"s2\"/></x:sheets></x:workbook>";
    parts["book/strings.xml"] = "<x:sst xmlns:x=\"" + strictMain + "\"><x:si><x:t>strict text</x:t></x:si></x:sst>";
    // C2 holds a typed date. On the 1904 base, 1904-01-02T12:00:00 is one day plus half a day, so
    // it must read as the number 1.5.
    parts["data/first.xml"] = "<x:worksheet xmlns:x=\"" + strictMain + "\"><x:sheetData><x:row r=\"2\">"
                              "<x:c r=\"B2\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"C2\" t=\"d\"><x:v>1904-01-02T12:00:00</x:v></x:c>"
                              "</x:row></x:sheetData></x:worksheet>";
    parts["book/data/second.xml"] = "<x:worksheet xmlns:x=\"" + strictMain + "\"><x:sheetData/></x:worksheet>";
    parts.write(folder.file("strict.xlsx"));

    Workbook book(folder.file("strict.xlsx"));
    ASSERT_EQ(book.sheetCount(), 2);
    EXPECT_EQ(u8(book.sheet(0).name), "First");
    EXPECT_TRUE(book.sheet(0).hidden);
    EXPECT_FALSE(book.sheet(1).hidden);
    EXPECT_EQ(book.activeSheet(), 1);
    EXPECT_TRUE(book.date1904());
    // Sheet names match case-insensitively: "fIRST" finds index 0.
    EXPECT_EQ(book.findSheet(u"fIRST"), 0);
    EXPECT_EQ(u8(book.text(0, 2, 2)), "strict text");
    CellValue date = book.value(0, 2, 3);
    EXPECT_EQ(date.kind, ValueKind::Number);
    EXPECT_DOUBLE_EQ(date.number, 1.5);
    EXPECT_EQ(book.worksheet(1).extent(), std::make_pair(0, 0));
}

TEST(PaletteTest, ColoursMapToTheNearestPaletteIndex)
{
    Palette palette;
    // Parses one colour element and asks the palette for its index; std::nullopt means the colour
    // is automatic.
    auto colorIndex = [&](const std::string &element) {
        pugi::xml_document document;
        document.load_string(element.c_str());
        return palette.colorIndexOf(document.first_child());
    };
    // Exact pure red maps to index 3.
    EXPECT_EQ(colorIndex("<c rgb=\"FFFF0000\"/>"), 3);
    EXPECT_EQ(colorIndex("<c rgb=\"FFFE0101\"/>"), 3);     // near red
    EXPECT_EQ(colorIndex("<c rgb=\"FFFFFF00\"/>"), 6);     // the lowest index of a colour listed twice
    // Indexed 10 maps to palette 3, the palette index plus 7.
    EXPECT_EQ(colorIndex("<c indexed=\"10\"/>"), 3);       // indexed 8..63 are the palette itself
    EXPECT_EQ(colorIndex("<c indexed=\"34\"/>"), 27);      // a duplicate keeps its own index
    EXPECT_EQ(colorIndex("<c theme=\"1\"/>"), 1);          // dk1, black
    EXPECT_EQ(colorIndex("<c theme=\"4\"/>"), palette.nearestColorIndex(0x4F81BD));
    EXPECT_EQ(colorIndex("<c theme=\"0\" tint=\"-0.5\"/>"), 16); // white darkened by half: 808080
    EXPECT_EQ(colorIndex("<c auto=\"1\"/>"), std::nullopt);
    // Black tinted by +0.5 moves halfway to white, giving 808080.
    EXPECT_EQ(applyTint(0x000000, 0.5), 0x808080u);

    // Eleven entries replace the indexed colours. The last is indexed 10, which is palette index 3
    // by the plus-7 rule, so 123456 becomes colour 3 and the near value 123457 matches it.
    pugi::xml_document custom;
    custom.load_string("<indexedColors><rgbColor rgb=\"FF000000\"/><rgbColor rgb=\"FFFFFFFF\"/>"
                       "<rgbColor rgb=\"FF000000\"/><rgbColor rgb=\"FF000000\"/><rgbColor rgb=\"FF000000\"/>"
                       "<rgbColor rgb=\"FF000000\"/><rgbColor rgb=\"FF000000\"/><rgbColor rgb=\"FF000000\"/>"
                       "<rgbColor rgb=\"FF000000\"/><rgbColor rgb=\"FFFFFFFF\"/><rgbColor rgb=\"FF123456\"/></indexedColors>");
    palette.setIndexedColors(custom.first_child());
    EXPECT_EQ(palette.colorIndexRgb(3), 0x123456u);
    EXPECT_EQ(colorIndex("<c rgb=\"FF123457\"/>"), 3);
}

TEST_F(XlsxEngineTest, FillsOfEveryKindReadAsColorIndexes)
{
    WorkbookParts parts = smallWorkbook("<row r=\"1\"><c r=\"A1\"/><c r=\"B1\" s=\"2\"/><c r=\"C1\" s=\"4\"/><c r=\"D1\" s=\"5\"/>"
                                        "<c r=\"E1\" s=\"6\"/></row>");
    std::string &styles = parts["xl/styles.xml"];
    auto replace = [&](const std::string &from, const std::string &to) { styles.replace(styles.find(from), from.size(), to); };
    // Three fills are appended as ids 3, 4 and 5, with three xfs that use them. Those xfs become
    // 4, 5 and 6 after the fixture's four, which are the s values that C1, D1 and E1 use.
    replace("<fills count=\"3\">", "<fills count=\"6\">");
    replace("</fills>", "<fill><patternFill patternType=\"solid\"><fgColor theme=\"5\" tint=\"0.3\"/></patternFill></fill>"
                        "<fill><patternFill patternType=\"lightGrid\"><fgColor rgb=\"FFFF0000\"/><bgColor indexed=\"13\"/></patternFill></fill>"
                        "<fill><patternFill><fgColor rgb=\"FFFF0000\"/></patternFill></fill></fills>");
    replace("</cellXfs>", "<xf fillId=\"3\"/><xf fillId=\"4\"/><xf fillId=\"5\"/></cellXfs>");
    parts.write(folder.file("fills.xlsx"));
    Workbook book(folder.file("fills.xlsx"));
    Palette palette;
    EXPECT_EQ(book.interiorColorIndex(0, 1, 1), host::xl::None);
    EXPECT_EQ(book.interiorColorIndex(0, 1, 2), 2); // solid white
    // Theme 5 is expected as C0504D, and a tint of 0.3 is applied before looking for the nearest
    // palette entry.
    EXPECT_EQ(book.interiorColorIndex(0, 1, 3), palette.nearestColorIndex(applyTint(0xC0504D, 0.3)));
    EXPECT_EQ(book.interiorColorIndex(0, 1, 4), 6); // a pattern's background colour
    EXPECT_EQ(book.interiorColorIndex(0, 1, 5), host::xl::None); // no pattern type means none
    EXPECT_EQ(book.interiorColorIndex(0, 9, 9), host::xl::None);
}

// The window draws text light or dark on a fill only where the text colour is automatic.
TEST_F(XlsxEngineTest, TextColourReadsAsNothingWhenAutomatic)
{
    WorkbookParts parts = smallWorkbook("<row r=\"1\"><c r=\"A1\"/><c r=\"B1\" s=\"4\"/><c r=\"C1\" s=\"5\"/>"
                                        "<c r=\"D1\" s=\"6\"/></row>");
    std::string &styles = parts["xl/styles.xml"];
    auto replace = [&](const std::string &from, const std::string &to) { styles.replace(styles.find(from), from.size(), to); };
    // Three fonts are appended as ids 2 to 4: red, automatic, and indexed 64. The xfs 4 to 6 point
    // at them.
    replace("</fonts>", "<font><color rgb=\"FFFF0000\"/></font><font><color auto=\"1\"/></font>"
                        "<font><color indexed=\"64\"/></font></fonts>");
    replace("</cellXfs>", "<xf fontId=\"2\"/><xf fontId=\"3\"/><xf fontId=\"4\"/></cellXfs>");
    parts.write(folder.file("fonts.xlsx"));
    Workbook book(folder.file("fonts.xlsx"));
    // Only the explicit red comes back as a value. The fixture's default font, auto="1" and
    // indexed 64 all read as automatic.
    ASSERT_EQ(book.look(0, 1, 2).fontRgb, 0xFF0000u);
    for (int column : {1, 3, 4})
        EXPECT_FALSE(book.look(0, 1, column).fontRgb.has_value()) << column;
}

TEST_F(XlsxEngineTest, HighlightWritesANewFormatThatKeepsEverythingElse)
{
    // A1 and B1 share base format 1. C1 has none. Row 9 only holds B9, and rows 2 to 8 do not
    // exist.
    WorkbookParts parts = smallWorkbook("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\" s=\"1\"><v>2</v></c>"
                                        "<c r=\"C1\"><v>3</v></c></row><row r=\"9\"><c r=\"B9\"><v>9</v></c></row>");
    parts.write(folder.file("book.xlsx"));
    std::string path = folder.file("book.xlsx");
    {
        Workbook book(path);
        highlight(book, 0, 1, 1, 4, 3);
        highlight(book, 0, 1, 2, 4, 3); // same base format, same change: one shared new format
        highlight(book, 0, 1, 3, 4, 5);
        highlight(book, 0, 5, 3, 4, 6); // no such cell or row yet
        highlight(book, 0, 9, 1, 4, 6); // before an existing cell
        EXPECT_EQ(book.interiorColorIndex(0, 1, 1), 3);
        host::CellLook look = book.look(0, 1, 1);
        EXPECT_TRUE(look.left.visible);
        EXPECT_EQ(look.left.weight, host::xl::Thick);
        // Through the palette, border colour 4 reads back as 00FF00 and fill 3 as FF0000.
        EXPECT_EQ(look.left.rgb, 0x00FF00u);
        EXPECT_EQ(look.fillRgb, 0xFF0000u);
        book.save();
    }
    Workbook book(path);
    EXPECT_EQ(book.interiorColorIndex(0, 1, 1), 3);
    EXPECT_EQ(book.interiorColorIndex(0, 1, 3), 5);
    EXPECT_EQ(book.interiorColorIndex(0, 5, 3), 6);
    EXPECT_EQ(u8(book.text(0, 1, 1)), "1.000"); // the number format came along
    for (auto [row, column] : {std::pair{1, 1}, {1, 3}, {5, 3}, {9, 1}}) {
        host::CellLook look = book.look(0, row, column);
        for (const host::BorderLook &edge : {look.left, look.top, look.bottom, look.right}) {
            EXPECT_TRUE(edge.visible);
            EXPECT_EQ(edge.weight, host::xl::Thick);
            EXPECT_EQ(edge.rgb, 0x00FF00u);
        }
    }

    pugi::xml_document sheet = parsePart(path, "xl/worksheets/sheet1.xml");
    pugi::xml_node data = sheet.child("worksheet").child("sheetData");
    std::vector<std::string> order;
    for (pugi::xml_node row : data.children("row"))
        for (pugi::xml_node cell : row.children("c"))
            order.push_back(cell.attribute("r").value());
    // The new row 5 is placed between rows 1 and 9, and A9 goes before the existing B9, so rows
    // and cells stay in order.
    EXPECT_EQ(order, (std::vector<std::string>{"A1", "B1", "C1", "C5", "A9", "B9"}));
    pugi::xml_node a1 = data.find_child_by_attribute("row", "r", "1").child("c");
    // A1 and B1 had the same base and the same change, so they must end up on the same new s.
    EXPECT_STREQ(a1.attribute("s").value(), a1.next_sibling().attribute("s").value());

    pugi::xml_document styles = parsePart(path, "xl/styles.xml");
    pugi::xml_node cellXfs = styles.child("styleSheet").child("cellXfs");
    pugi::xml_node xf;
    int index = 0;
    // Walks the xf list to the index A1's s names; xf stays an empty node if the index is past the
    // end.
    for (pugi::xml_node node : cellXfs.children("xf"))
        if (index++ == a1.attribute("s").as_int())
            xf = node;
    // The new xf keeps font 1, number format 164 and centred alignment from base xf 1; only the
    // border and fill differ.
    EXPECT_STREQ(xf.attribute("fontId").value(), "1");
    EXPECT_STREQ(xf.attribute("numFmtId").value(), "164");
    EXPECT_STREQ(xf.child("alignment").attribute("horizontal").value(), "center");
    // The count attribute must be raised to match the appended xfs.
    EXPECT_EQ(cellXfs.attribute("count").as_int(), static_cast<int>(std::distance(cellXfs.begin(), cellXfs.end())));
    pugi::xml_node border = styles.child("styleSheet").child("borders").first_child();
    for (int i = 0; i < xf.attribute("borderId").as_int(); ++i)
        border = border.next_sibling();
    EXPECT_FALSE(border.attribute("diagonalUp")); // both diagonals removed
    EXPECT_FALSE(border.child("diagonal").attribute("style"));
    EXPECT_STREQ(border.child("left").attribute("style").value(), "thick");
    // Colour index 4 is written as indexed 11, which is palette index plus 7.
    EXPECT_STREQ(border.child("left").child("color").attribute("indexed").value(), "11");
}

TEST_F(XlsxEngineTest, SaveRewritesOnlyChangedPartsAndNothingWithoutChanges)
{
    WorkbookParts parts = smallWorkbook("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // sizeof minus one keeps the embedded NUL and drops only the terminator, so the entry is
    // binary data that must survive a save byte for byte.
    static const char macro[] = "\xD0\xCF\x11\xE0 binary \0 macro";
    parts["xl/vbaProject.bin"] = std::string(macro, sizeof macro - 1);
    parts.write(folder.file("book.xlsm"));
    std::string path = folder.file("book.xlsm");
    ::chmod(path.c_str(), 0640);
    std::string before = readBytes(path);
    struct stat old{};
    ::stat(path.c_str(), &old);

    {
        // Reading alone leaves no change, so the save must not touch the file; the unchanged inode
        // shows it was not even replaced with the same bytes.
        Workbook book(path);
        (void)book.text(0, 1, 1);
        (void)book.interiorColorIndex(0, 1, 1);
        book.save();
    }
    struct stat unchanged{};
    ::stat(path.c_str(), &unchanged);
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(unchanged.st_ino, old.st_ino); // not even rewritten with the same bytes

    {
        Workbook book(path);
        // One change is saved. The mode stays 0640, every part except the styles and the sheet is
        // byte-equal to what was written, no entry is lost or added, and no ".saving-" temporary
        // file remains.
        book.setInteriorColorIndex(0, 1, 1, 3);
        book.save();
    }
    struct stat after{};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    Package original(path);
    WorkbookParts reference = parts;
    for (const auto &[name, content] : reference.entries) {
        if (name == "xl/styles.xml" || name == "xl/worksheets/sheet1.xml")
            continue;
        EXPECT_EQ(original.read(name), content) << name;
    }
    EXPECT_EQ(original.entryNames().size(), reference.entries.size());
    for (const auto &entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << "temporary file left";
}

TEST_F(XlsxEngineTest, FailedSaveLeavesTheFileAndReportsIt)
{
    smallWorkbook("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>").write(folder.file("book.xlsx"));
    std::string path = folder.file("book.xlsx");
    std::string before = readBytes(path);
    Workbook book(path);
    book.setInteriorColorIndex(0, 1, 1, 3);
    // The workbook's place is taken by a non-empty folder, so the rename fails.
    fs::rename(path, folder.file("moved.xlsx"));
    // The folder gets a child so that it is not empty, and the rename over it fails.
    fs::create_directories(path + "/inside");
    try {
        book.save();
        FAIL() << "the save should fail";
    } catch (const XlsxError &error) {
        EXPECT_EQ(error.kind(), XlsxErrorKind::SaveFailed);
        EXPECT_NE(error.description().find(path), std::string::npos);
    }
    // The moved original keeps its bytes, and the failed save leaves no temporary file behind in
    // the folder.
    EXPECT_EQ(readBytes(folder.file("moved.xlsx")), before);
    for (const auto &entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << "temporary file left";
}

TEST_F(XlsxEngineTest, BadWritesFailLikeTheApplication)
{
    smallWorkbook("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>").write(folder.file("book.xlsx"));
    std::string before = readBytes(folder.file("book.xlsx"));
    Workbook book(folder.file("book.xlsx"));
    // Each of these values is refused with Error as the application would refuse it, and A1 keeps
    // no fill afterwards.
    EXPECT_THROW(book.setInteriorColorIndex(0, 1, 1, 57), Error);
    EXPECT_THROW(book.setBorderWeight(0, 1, 1, 7, 3), Error);
    EXPECT_THROW(book.setBorderLineStyle(0, 1, 1, 4, host::xl::Continuous), Error); // no border index 4
    EXPECT_EQ(book.interiorColorIndex(0, 1, 1), host::xl::None);
    book.save(); // the refused writes changed nothing, so nothing is written
    EXPECT_EQ(readBytes(folder.file("book.xlsx")), before);
}

// One unreadable input. `make` creates the file at the path, or leaves it absent, and `kind` is
// the error kind the open must report.
struct BadInput
{
    const char *name;
    std::function<void(const std::string &path)> make;
    XlsxErrorKind kind;
    const char *reason; // a part of the description
};

// Builds a valid package whose A1 points at shared string 0. `edit` then breaks one thing before
// the package is written.
void writeParts(const std::string &path, const std::function<void(WorkbookParts &)> &edit)
{
    WorkbookParts parts = smallWorkbook("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<si><t>x</t></si>");
    edit(parts);
    parts.write(path);
}

TEST_F(XlsxEngineTest, BadInputGivesAClearErrorAndLeavesTheFile)
{
    // "Missing" creates nothing. The "xls" and "encrypted" cases share the same leading bytes and
    // differ in the stream name, which the encrypted case writes with a NUL after each character.
    // "xlsb" points the main relationship at a binary part. "bomb" holds 24u << 20 = 25,165,824
    // bytes of 'a', which compress to little. "Entity expansion" must be refused for its document
    // type rather than expanded.
    const std::vector<BadInput> cases = {
        {"missing", [](const std::string &) {}, XlsxErrorKind::FileNotFound, "no file"},
        {"empty", [](const std::string &p) { writeBytes(p, ""); }, XlsxErrorKind::NotAPackage, "empty"},
        {"text", [](const std::string &p) { writeBytes(p, "name,price\nwidget,1\n"); }, XlsxErrorKind::NotAPackage, "not a zip"},
        {"truncated zip", [](const std::string &p) {
             writeParts(p, [](WorkbookParts &) {});
             std::string bytes = readBytes(p);
             writeBytes(p, bytes.substr(0, bytes.size() / 2));
         }, XlsxErrorKind::NotAPackage, "zip"},
        {"xls", [](const std::string &p) { writeBytes(p, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0') + "Workbook"); },
         XlsxErrorKind::UnsupportedFormat, ".xls"},
        {"encrypted", [](const std::string &p) {
             std::string name;
             for (char c : std::string("EncryptionInfo")) name += std::string{c, '\0'};
             writeBytes(p, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0') + name);
         }, XlsxErrorKind::UnsupportedFormat, "password"},
        {"xlsb", [](const std::string &p) {
             writeParts(p, [](WorkbookParts &parts) {
                 std::string &rels = parts["_rels/.rels"];
                 rels.replace(rels.find("xl/workbook.xml"), 15, "xl/workbook.bin");
                 parts["xl/workbook.bin"] = "binary";
             });
         }, XlsxErrorKind::UnsupportedFormat, ".xlsb"},
        {"ods", [](const std::string &p) { writeZip(p, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}); },
         XlsxErrorKind::UnsupportedFormat, ".ods"},
        {"no content types", [](const std::string &p) { writeParts(p, [](WorkbookParts &parts) { parts.remove("[Content_Types].xml"); }); },
         XlsxErrorKind::NotAPackage, "[Content_Types].xml"},
        {"no workbook", [](const std::string &p) { writeParts(p, [](WorkbookParts &parts) { parts.remove("xl/workbook.xml"); }); },
         XlsxErrorKind::NotAPackage, "missing"},
        {"no main relationship", [](const std::string &p) { writeParts(p, [](WorkbookParts &parts) { parts.remove("_rels/.rels"); }); },
         XlsxErrorKind::NotAPackage, "main document"},
        {"sheet part missing", [](const std::string &p) { writeParts(p, [](WorkbookParts &parts) { parts.remove("xl/worksheets/sheet2.xml"); }); },
         XlsxErrorKind::BrokenPart, "missing"},
        {"malformed sheet", [](const std::string &p) { writeParts(p, [](WorkbookParts &parts) { parts["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData><row>"; }); },
         XlsxErrorKind::BrokenPart, "malformed"},
        {"entity expansion", [](const std::string &p) {
             writeParts(p, [](WorkbookParts &parts) {
                 parts["xl/sharedStrings.xml"] = "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                                                 "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>&b;</t></si></sst>";
             });
         }, XlsxErrorKind::BrokenPart, "document type"},
        {"bad cell address", [](const std::string &p) {
             writeParts(p, [](WorkbookParts &parts) { parts["xl/worksheets/sheet1.xml"] = worksheetXml("<row r=\"1\"><c r=\"1A\"><v>5</v></c></row>"); });
         }, XlsxErrorKind::BrokenPart, "address"},
        {"row out of range", [](const std::string &p) {
             writeParts(p, [](WorkbookParts &parts) { parts["xl/worksheets/sheet1.xml"] = worksheetXml("<row r=\"1048577\"/>"); });
         }, XlsxErrorKind::BrokenPart, "row"},
        {"bomb", [](const std::string &p) {
             // Only parts that are read are inflated: the bomb is the shared strings.
             writeParts(p, [](WorkbookParts &parts) {
                 parts["xl/sharedStrings.xml"] = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" +
                                                 std::string(24u << 20, 'a') + "</t></si></sst>";
             });
         }, XlsxErrorKind::BrokenPart, "zip bomb"},
    };
    // Bytes are recorded before the open where the file exists. The error must name the path and
    // the reason, and a failed open must leave the file exactly as it was.
    for (const BadInput &input : cases) {
        SCOPED_TRACE(input.name);
        std::string path = folder.file(std::string(input.name) + ".xlsx");
        input.make(path);
        std::string before = fs::exists(path) ? readBytes(path) : std::string();
        try {
            Workbook book(path);
            ADD_FAILURE() << "opened without error";
        } catch (const XlsxError &error) {
            EXPECT_EQ(error.kind(), input.kind) << error.description();
            EXPECT_NE(error.description().find(path), std::string::npos) << error.description();
            EXPECT_NE(error.description().find(input.reason), std::string::npos) << error.description();
        }
        if (fs::exists(path)) {
            EXPECT_EQ(readBytes(path), before);
        }
    }
}

// Packages whose entry names other programs could read differently, or that point outside the package: refused
// before anything is read, naming the file and the entry, and nothing is written (not even a lock file).
TEST_F(XlsxEngineTest, AmbiguousOrUnsafeEntryNamesAreRefused)
{
    struct Case
    {
        const char *name;
        std::function<void(WorkbookParts &)> edit;
        const char *entry;  // as the message names it
        const char *reason; // a part of the description
    };
    // Extra entries are appended to the entry list as given, including duplicates and names that
    // are not valid UTF-8, and then written with writeRawZip. Bytes that are not valid UTF-8
    // appear in the message as \xNN escapes.
    const std::vector<Case> cases = {
        {"same name twice", [](WorkbookParts &p) { p.entries.emplace_back("xl/worksheets/sheet1.xml", worksheetXml("")); },
         "xl/worksheets/sheet1.xml", "two entries"},
        {"names differing in case", [](WorkbookParts &p) { p.entries.emplace_back("XL/Worksheets/Sheet1.xml", worksheetXml("")); },
         "XL/Worksheets/Sheet1.xml", "two entries"},
        {"dot-dot segments", [](WorkbookParts &p) { p.entries.emplace_back("../../../tmp/x.txt", "x"); },
         "../../../tmp/x.txt", "\"..\""},
        {"dot-dot inside", [](WorkbookParts &p) { p.entries.emplace_back("xl/../../x.xml", "x"); }, "xl/../../x.xml", "\"..\""},
        {"absolute", [](WorkbookParts &p) { p.entries.emplace_back("/etc/x.xml", "x"); }, "/etc/x.xml", "absolute"},
        {"drive letter", [](WorkbookParts &p) { p.entries.emplace_back("C:/x.xml", "x"); }, "C:/x.xml", "drive letter"},
        {"backslashes", [](WorkbookParts &p) { p.entries.emplace_back("xl\\worksheets\\sheet3.xml", "x"); },
         "xl\\worksheets\\sheet3.xml", "backslash"},
        {"not UTF-8", [](WorkbookParts &p) { p.entries.emplace_back("xl/media/\xE9t\xE9.png", "x"); },
         "xl/media/\\xE9t\\xE9.png", "UTF-8"},
        {"overlong UTF-8", [](WorkbookParts &p) { p.entries.emplace_back("xl/\xC0\xAE\xC0\xAE/x.xml", "x"); },
         "xl/\\xC0\\xAE\\xC0\\xAE/x.xml", "UTF-8"},
    };
    // Each case gets its own folder, so the check that one entry remains proves that no lock or
    // temporary file was made.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        const std::string path = here.file("book.xlsx");
        WorkbookParts parts = smallWorkbook("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
        c.edit(parts);
        writeRawZip(path, parts.entries);
        const std::string before = readBytes(path);
        // Both access modes must refuse the package, so refusal happens before any changes could
        // be prepared.
        for (auto access : {Package::Access::Read, Package::Access::Change}) {
            try {
                Workbook book(path, access);
                ADD_FAILURE() << "opened without error";
            } catch (const XlsxError &error) {
                EXPECT_EQ(error.kind(), XlsxErrorKind::NotAPackage);
                EXPECT_EQ(error.part(), c.entry);
                for (const std::string &part : {path, std::string(c.entry), std::string(c.reason)})
                    EXPECT_NE(error.description().find(part), std::string::npos) << error.description();
            }
        }
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(here.path()), fs::directory_iterator()), 1);
    }
    // The same package without the extra entry opens: the raw writer itself makes readable packages.
    const std::string path = folder.file("plain.xlsx");
    writeRawZip(path, smallWorkbook("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>").entries);
    EXPECT_EQ(u8(Workbook(path).text(0, 1, 1)), "1");
}

// A cell whose style index lies beyond the style sheet reads with style 0, one whose shared string index lies beyond
// the table reads as empty text; the run says so once, naming the file, the cell and the index, and a highlight on
// such a cell writes a style that exists.
TEST_F(XlsxEngineTest, IndexesBeyondTheirTablesReadAsDefaultsWithAWarning)
{
    const std::string path = folder.file("book.xlsx");
    // A1's style 99999 lies beyond the four formats. B1 points at string 7 while only one exists.
    // A2 has style -1 but string 0, which reads as "same". B2's index "x" is not a number. That
    // gives four bad indexes, with A1 first; C1's s="3" is valid and shows "50.00%".
    smallWorkbook("<row r=\"1\"><c r=\"A1\" s=\"99999\"><v>0.5</v></c><c r=\"B1\" t=\"s\"><v>7</v></c>"
                  "<c r=\"C1\" s=\"3\"><v>0.5</v></c></row>"
                  "<row r=\"2\"><c r=\"A2\" s=\"-1\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"s\"><v>x</v></c></row>",
                  "<si><t>same</t></si>")
        .write(path);
    {
        Workbook book(path, Package::Access::Change);
        EXPECT_EQ(u8(book.text(0, 1, 1)), "0.5");
        EXPECT_EQ(u8(book.text(0, 1, 2)), "");
        EXPECT_EQ(u8(book.text(0, 1, 3)), "50.00%");
        EXPECT_EQ(u8(book.text(0, 2, 1)), "same");
        EXPECT_EQ(u8(book.text(0, 2, 2)), "");
        const host::OutOfRangeIndexes found = book.outOfRangeIndexes();
        EXPECT_EQ(found.count, 4);
        EXPECT_EQ(found.firstCell, "A1");
        EXPECT_EQ(found.firstTable, "style");
        EXPECT_EQ(found.firstIndex, "99999");
        EXPECT_EQ(found.firstTableSize, 4);
        // Highlighting A1 and A2 must base their new formats on a style that exists.
        highlight(book, 0, 1, 1, 3, 6);
        highlight(book, 0, 2, 1, 3, 6);
        book.save();
    }
    pugi::xml_document sheet = parsePart(path, "xl/worksheets/sheet1.xml");
    pugi::xml_document styles = parsePart(path, "xl/styles.xml");
    const long long formats = styles.child("styleSheet").child("cellXfs").attribute("count").as_llong();
    for (const char *cell : {"A1", "A2"}) {
        const long long s = sheet.select_node(("//c[@r='" + std::string(cell) + "']").c_str()).node().attribute("s").as_llong(-1);
        // The new formats are appended past the fixture's 0..3, and each must lie within the
        // written count.
        EXPECT_GT(s, 3) << cell;
        EXPECT_LT(s, formats) << cell;
    }
    // Only B1's and B2's string indexes remain out of range, since a highlight rewrites styles but
    // not values.
    EXPECT_EQ(Workbook(path).outOfRangeIndexes().count, 2); // the shared strings, which a highlight leaves

    // The run's report: one line, which the command line prints as a warning.
    std::ostringstream out, err;
    // A dry, quiet comparison still prints the warning. After the save the first bad index is B1's
    // string 7 on the fixture's sheet 'Data', and B2 is the one more cell.
    const std::vector<std::string> args = {"veltrane-cli", "compare", "--range", "A1:B2", "--dry-run", "--quiet", path};
    std::vector<const char *> argv;
    for (const auto &arg : args)
        argv.push_back(arg.c_str());
    cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err);
    EXPECT_NE(err.str().find("warning: '" + path + "': cell B1 on sheet 'Data' points to shared string 7, but the "
                             "workbook has 1 shared string, so it reads as empty text (1 more cell points"),
              std::string::npos)
        << err.str();
}

// Excel 4 macro sheets hold cells like worksheets (their root in another namespace, their cells in the main one):
// read, shown and highlighted; chart and dialog sheets keep their message.
TEST_F(XlsxEngineTest, MacroSheetsAreSheetsOfCells)
{
    const std::string path = folder.file("macros.xlsm");
    WorkbookParts parts = smallWorkbook("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // Adds a macro sheet and a dialog sheet as sheets 3 and 4, which are indexes 2 and 3.
    std::string &rels = parts["xl/_rels/workbook.xml.rels"];
    rels.replace(rels.find("</Relationships>"), 16,
                 "<Relationship Id=\"rId5\" Type=\"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet\" "
                 "Target=\"macrosheets/sheet1.xml\"/>"
                 "<Relationship Id=\"rId6\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/dialogsheet\" "
                 "Target=\"dialogsheets/sheet1.xml\"/></Relationships>");
    std::string &workbook = parts["xl/workbook.xml"];
    workbook.replace(workbook.find("</sheets>"), 9,
                     "<sheet name=\"Macro1\" sheetId=\"3\" r:id=\"rId5\"/><sheet name=\"Dialog1\" sheetId=\"4\" "
                     "r:id=\"rId6\"/></sheets>");
    // Only the macro sheet's root uses the other namespace; its sheetData and cells are in the
    // default main namespace.
    parts["xl/macrosheets/sheet1.xml"] =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<xm:macrosheet xmlns=\"") + kMainNs +
        "\" xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><sheetData><row r=\"1\">"
        "<c r=\"A1\" t=\"str\"><f>GET.WORKSPACE(1)</f><v>Windows (64-bit) NT 10.00</v></c>"
        "<c r=\"B1\" s=\"1\"><v>2.5</v></c></row></sheetData></xm:macrosheet>";
    parts["xl/dialogsheets/sheet1.xml"] = std::string("<dialogsheet xmlns=\"") + kMainNs + "\"/>";
    parts.write(path);

    auto application = XlsxApplicationFactory().create();
    host::WorkbookPtr opened = application->workbooks().open(path, false);
    host::WorkbookView &view = *opened->view();
    ASSERT_EQ(view.sheetCount(), 4);
    // The macro sheet's cells A1 and B1 give an extent of one row and two columns.
    EXPECT_EQ(view.extent(2), std::make_pair(1, 2));
    EXPECT_EQ(u8(view.cellLook(2, 1, 1).text), "Windows (64-bit) NT 10.00");
    EXPECT_EQ(u8(view.cellLook(2, 1, 2).text), "2.500");
    host::RangePtr range = application->parseReference(u"Macro1!A1:B1");
    std::vector<std::string> texts;
    range->forEachCell([&](host::Range &cell) { texts.push_back(u8(cell.text())); });
    EXPECT_EQ(texts, (std::vector<std::string>{"Windows (64-bit) NT 10.00", "2.500"}));
    // cells(1, 3) is relative to the range, so the fill lands on C1, one column past it; the
    // reread checks C1.
    range->cells(1, 3)->setInteriorColorIndex(6);
    try {
        // A reference on a dialog sheet throws Error with this exact message instead of returning
        // a range.
        application->parseReference(u"Dialog1!A1");
        ADD_FAILURE() << "a range on a dialog sheet";
    } catch (const Error &error) {
        EXPECT_EQ(error.description(), "Sheet 'Dialog1' is a dialog sheet and has no cells");
    }
    opened->save();
    application->quit();

    Workbook reread(path);
    EXPECT_EQ(reread.interiorColorIndex(2, 1, 3), 6);
    pugi::xml_document sheet = parsePart(path, "xl/macrosheets/sheet1.xml");
    pugi::xml_node cell = sheet.select_node("//c[@r='C1']").node();
    ASSERT_TRUE(cell);
    // The new C1 is created inside row, in the main namespace like the cells around it, not under
    // the macro sheet's root namespace.
    EXPECT_STREQ(cell.parent().name(), "row"); // in the main namespace, as the cells around it
    EXPECT_EQ(u8(reread.text(2, 1, 1)), "Windows (64-bit) NT 10.00");
}

} // namespace
