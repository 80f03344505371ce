// A1 addresses and the range references typed in the range prompt: the boundary table and the error texts.
#include "host/Error.h"
#include "host/xlsx/CellReference.h"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::xlsx;

namespace {

// Column letters count in base 26 with no zero digit, so AA follows Z as 27 and ZZ is 26*26+26 =
// 702. XFD is 24*676 + 6*26 + 4 = 16384, the last column. Each neighbouring pair in this table
// sits on a carry from one letter count to the next.
TEST(CellReference, ColumnLettersRoundTripAtTheBoundaries)
{
    struct Case
    {
        const char16_t *letters;
        std::int32_t column;
    };
    for (Case c : {Case{u"A", 1}, Case{u"Z", 26}, Case{u"AA", 27}, Case{u"AZ", 52}, Case{u"BA", 53},
                   Case{u"ZZ", 702}, Case{u"AAA", 703}, Case{u"XFD", 16384}}) {
        // Streaming c.column into the message names the failing case.
        EXPECT_EQ(columnNumber(c.letters), c.column) << c.column;
        // columnLetters returns a narrow std::string, so the char16_t letters, all ASCII here, are
        // copied unit by unit into one for the comparison.
        EXPECT_EQ(columnLetters(c.column), std::string(c.letters, c.letters + std::char_traits<char16_t>::length(c.letters)));
    }
    // Lower-case letters give the same number as upper case.
    EXPECT_EQ(columnNumber(u"xfd"), 16384);
    // Every rejected spelling maps to 0, which no real column has. The cases are empty text, one
    // past XFD, too many letters, a digit, a dollar sign and a non-ASCII letter.
    for (const char16_t *bad : {u"", u"XFE", u"ZZZ", u"AAAA", u"A1", u"$A", u"Ä"})
        EXPECT_EQ(columnNumber(bad), 0);
    // Numbers below 1 or above 16384 give empty text rather than letters.
    EXPECT_EQ(columnLetters(0), "");
    EXPECT_EQ(columnLetters(16385), "");
    // cellAddress takes the row first and the column second, while the text it builds puts the
    // column letters first.
    EXPECT_EQ(cellAddress(7, 2), "B7");
    EXPECT_EQ(cellAddress(1048576, 16384), "XFD1048576");
}

// parseCellAddress reads a bare stored address and returns (row, column) in that order. Any bad
// input gives an empty optional rather than an Error.
TEST(CellReference, StoredCellAddresses)
{
    using RC = std::pair<std::int32_t, std::int32_t>;
    EXPECT_EQ(parseCellAddress(u"B7"), RC(7, 2));
    EXPECT_EQ(parseCellAddress(u"XFD1048576"), RC(1048576, 16384));
    // The last case holds a row too large for 32 bits, and it must still give no value. Dollar
    // signs, ranges and inner blanks are rejected here even though the range prompt accepts dollar
    // signs.
    for (const char16_t *bad : {u"", u"B", u"7", u"B0", u"XFE1", u"A1048577", u"$B$7", u"B7:C8", u"B 7", u"A99999999999"})
        EXPECT_FALSE(parseCellAddress(bad).has_value()) << std::u16string(bad).size();
}

// Area mirrors the fields of AreaRef so expected results can be written as brace lists. sheet
// stays empty when the text names no sheet.
struct Area
{
    std::optional<std::u16string> sheet;
    std::int32_t firstRow, firstColumn, lastRow, lastColumn;
};

// expectAreas reports an unexpected Error as a failure and returns. Otherwise it compares the
// areas in order, field by field.
void expectAreas(std::u16string_view text, const std::vector<Area> &expected)
{
    std::vector<AreaRef> got;
    try {
        got = parseRangeReference(text);
    } catch (const Error &e) {
        ADD_FAILURE() << "unexpected error: " << e.description();
        return;
    }
    // ASSERT ends the helper on a count mismatch, so the loop never indexes past the shorter
    // vector.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sheet, expected[i].sheet) << "area " << i;
        EXPECT_EQ(got[i].firstRow, expected[i].firstRow) << "area " << i;
        EXPECT_EQ(got[i].firstColumn, expected[i].firstColumn) << "area " << i;
        EXPECT_EQ(got[i].lastRow, expected[i].lastRow) << "area " << i;
        EXPECT_EQ(got[i].lastColumn, expected[i].lastColumn) << "area " << i;
    }
}

// Each end pair is sorted on its own axis, so A7:B1 and B7:A1 give the same box. A whole column
// spans rows 1 to 1048576, and a whole row spans columns 1 to 16384.
TEST(CellReference, ValidReferences)
{
    const auto none = std::nullopt;
    struct Case
    {
        std::u16string_view text;
        std::vector<Area> areas;
    };
    // A doubled quote inside quotes stands for one quote. A comma inside quotes does not split
    // areas. A sheet name applies only to its own area. Blanks and tabs around areas are dropped,
    // and so is a leading "=".
    const Case cases[] = {
        {u"A1", {{none, 1, 1, 1, 1}}},
        {u"a1", {{none, 1, 1, 1, 1}}},
        {u"$A$1:$C$9", {{none, 1, 1, 9, 3}}},
        {u"A$1:$C9", {{none, 1, 1, 9, 3}}},
        {u"B7:A1", {{none, 1, 1, 7, 2}}},
        {u"A7:B1", {{none, 1, 1, 7, 2}}},
        {u"Z1:AA1", {{none, 1, 26, 1, 27}}},
        {u"XFD1048576", {{none, 1048576, 16384, 1048576, 16384}}},
        {u"A:A", {{none, 1, 1, 1048576, 1}}},
        {u"$C:$A", {{none, 1, 1, 1048576, 3}}},
        {u"3:3", {{none, 3, 1, 3, 16384}}},
        {u"$5:$3", {{none, 3, 1, 5, 16384}}},
        {u"Sheet2!A1:B2", {{u"Sheet2", 1, 1, 2, 2}}},
        {u"Données_2.x!A1", {{u"Données_2.x", 1, 1, 1, 1}}},
        {u"'My ''new'' sheet'!A1", {{u"My 'new' sheet", 1, 1, 1, 1}}},
        {u"'a,b'!A1,C3", {{u"a,b", 1, 1, 1, 1}, {none, 3, 3, 3, 3}}},
        {u"'Sheet1'!B:B", {{u"Sheet1", 1, 2, 1048576, 2}}},
        {u"A1:A9,C1:C9", {{none, 1, 1, 9, 1}, {none, 1, 3, 9, 3}}},
        {u"  A1 ,\tSheet2!B2:C3 , 4:4 ", {{none, 1, 1, 1, 1}, {u"Sheet2", 2, 2, 3, 3}, {none, 4, 1, 4, 16384}}},
        {u"=$A$1:$B$2", {{none, 1, 1, 2, 2}}},
    };
    for (const Case &c : cases) {
        // The trace label narrows each char16_t unit to char, so a non-ASCII name shows garbled
        // only in the label.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        expectAreas(c.text, c.areas);
    }
}

// Every failure raises an Error whose number is ApplicationDefined. Its description quotes the
// text as typed and then gives one reason.
TEST(CellReference, BadReferencesNameWhatIsWrong)
{
    struct Case
    {
        std::u16string_view text;
        const char *description;
    };
    // The reason can differ from the typed text: "xfe1" is named as XFE. An overlong row is quoted
    // digit for digit. Text made only of blanks counts as empty.
    const Case cases[] = {
        {u"A0", "The reference 'A0' is not valid: rows start at 1"},
        {u"XFE1", "The reference 'XFE1' is not valid: column XFE is past the last column, XFD"},
        {u"ABCD1", "The reference 'ABCD1' is not valid: column ABCD is past the last column, XFD"},
        {u"A1048577", "The reference 'A1048577' is not valid: row 1048577 is past the last row, 1048576"},
        {u"A99999999999999999999", "The reference 'A99999999999999999999' is not valid: row 99999999999999999999 is "
                                   "past the last row, 1048576"},
        {u"", "The reference '' is not valid: it is empty"},
        {u"   ", "The reference '   ' is not valid: it is empty"},
        {u"A1,,B2", "The reference 'A1,,B2' is not valid: an area is missing between commas"},
        {u"A1,", "The reference 'A1,' is not valid: an area is missing between commas"},
        {u"A", "The reference 'A' is not valid: a whole column is written with both ends, as in A:A"},
        {u"3", "The reference '3' is not valid: a whole row is written with both ends, as in 3:3"},
        {u"A1:B", "The reference 'A1:B' is not valid: both ends must be cells (A1:B2), columns (A:C) or rows (3:5)"},
        {u"A:3", "The reference 'A:3' is not valid: both ends must be cells (A1:B2), columns (A:C) or rows (3:5)"},
        {u"A1:", "The reference 'A1:' is not valid: a cell address is missing beside \":\""},
        {u"A1:B2:C3", "The reference 'A1:B2:C3' is not valid: an area has one \":\" at most"},
        {u"hello", "The reference 'hello' is not valid: \"hello\" is not a cell address"},
        {u"xfe1", "The reference 'xfe1' is not valid: column XFE is past the last column, XFD"},
        {u"1A", "The reference '1A' is not valid: \"1A\" is not a cell address"},
        {u"A1B", "The reference 'A1B' is not valid: \"A1B\" is not a cell address"},
        {u"$$A1", "The reference '$$A1' is not valid: \"$\" must be followed by a column or a row"},
        {u"A$", "The reference 'A$' is not valid: \"$\" must be followed by a column or a row"},
        {u"A 1", "The reference 'A 1' is not valid: blanks are not allowed inside an address"},
        {u"My sheet!A1", "The reference 'My sheet!A1' is not valid: a sheet name with blanks or punctuation must be "
                         "in single quotes ('My sheet'!A1)"},
        {u"'My sheet!A1", "The reference ''My sheet!A1' is not valid: the quote around the sheet name is not closed"},
        {u"'My sheet'A1", "The reference ''My sheet'A1' is not valid: a quoted sheet name must be followed by \"!\" "
                          "and a cell address"},
        {u"''!A1", "The reference '''!A1' is not valid: the sheet name is empty"},
        {u"'a/b'!A1", "The reference ''a/b'!A1' is not valid: sheet names cannot contain [ ] : * ? / or \\"},
        {u"!A1", "The reference '!A1' is not valid: the sheet name before \"!\" is empty"},
        {u"Sheet1!", "The reference 'Sheet1!' is not valid: a cell address is missing after \"!\""},
        {u"Sheet1!Sheet2!A1", "The reference 'Sheet1!Sheet2!A1' is not valid: only one sheet name may stand before "
                              "the address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        try {
            parseRangeReference(c.text);
            // Returning normally from the parse is itself a failure.
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            EXPECT_EQ(e.number(), errnum::ApplicationDefined);
            EXPECT_EQ(e.description(), c.description);
        }
    }
}

} // namespace
