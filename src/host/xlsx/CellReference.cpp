// A1 cell addresses and the range references a user types in the range prompt.
#include "host/xlsx/CellReference.h"

#include "host/Error.h"
#include "host/xlsx/Utf.h"

#include <algorithm>
#include <initializer_list>

namespace veltrane::xlsx {

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0; }

std::u16string_view trimmed(std::u16string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A character that may stand in a sheet name without quotes: letters (any script), digits, "_" and ".".
bool isPlainNameChar(char16_t c) { return isAsciiLetter(c) || isDigit(c) || c == u'_' || c == u'.' || c >= 0x80; }

// Joins the pieces of a message (a plain concatenation trips a false overlap warning in g++ 12).
std::string join(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (std::string_view part : parts)
        out += part;
    return out;
}

[[noreturn]] void fail(std::u16string_view reference, const std::string &reason)
{
    throw Error(errnum::ApplicationDefined, join({"The reference '", utf16ToUtf8(reference), "' is not valid: ", reason}));
}

// Column letters (either case), at most three; 0 when there are none. Fails past XFD.
std::int32_t readColumn(std::u16string_view area, std::u16string_view end, std::u16string_view &rest)
{
    std::size_t n = 0;
    while (n < rest.size() && isAsciiLetter(rest[n]))
        ++n;
    if (n == 0)
        return 0;
    std::u16string_view letters = rest.substr(0, n);
    std::int32_t column = columnNumber(letters);
    if (column == 0) {
        if (n > 3 && (n == rest.size() || !isDigit(rest[n])))
            fail(area, join({"\"", utf16ToUtf8(end), "\" is not a cell address"}));
        std::string upper = utf16ToUtf8(letters);
        for (char &c : upper)
            c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        fail(area, join({"column ", upper, " is past the last column, XFD"}));
    }
    rest.remove_prefix(n);
    return column;
}

// Row digits; 0 when there are none. Fails for row 0 and past the last row.
std::int32_t readRow(std::u16string_view area, std::u16string_view &rest)
{
    std::size_t n = 0;
    std::int64_t row = 0;
    while (n < rest.size() && isDigit(rest[n])) {
        if (row <= kMaxRows)
            row = row * 10 + (rest[n] - u'0');
        ++n;
    }
    if (n == 0)
        return 0;
    if (row == 0)
        fail(area, "rows start at 1");
    if (row > kMaxRows)
        fail(area, join({"row ", utf16ToUtf8(rest.substr(0, n)), " is past the last row, ", std::to_string(kMaxRows)}));
    rest.remove_prefix(n);
    return std::int32_t(row);
}

// One end of an area: "$A$1", "A1", "$A" (column only) or "$3" (row only). A missing part is 0.
struct End
{
    std::int32_t row = 0, column = 0;
};

End readEnd(std::u16string_view area, std::u16string_view text)
{
    End end;
    std::u16string_view rest = text;
    bool dollar = false;
    if (!rest.empty() && rest.front() == u'$') {
        rest.remove_prefix(1);
        dollar = true;
    }
    end.column = readColumn(area, text, rest);
    if (end.column != 0 && !rest.empty() && rest.front() == u'$') {
        rest.remove_prefix(1);
        dollar = true;
        if (rest.empty() || !isDigit(rest.front()))
            fail(area, "\"$\" must be followed by a column or a row");
    } else if (end.column == 0 && dollar && (rest.empty() || !isDigit(rest.front()))) {
        fail(area, "\"$\" must be followed by a column or a row");
    }
    end.row = readRow(area, rest);
    if (!rest.empty() || (end.row == 0 && end.column == 0)) {
        if (text.empty())
            fail(area, "a cell address is missing beside \":\"");
        fail(area, join({"\"", utf16ToUtf8(text), "\" is not a cell address"}));
    }
    return end;
}

// The sheet prefix of an area ("Sheet2!", "'My ''new'' sheet'!"), if any; leaves the address in rest.
std::optional<std::u16string> readSheet(std::u16string_view area, std::u16string_view &rest)
{
    if (!rest.empty() && rest.front() == u'\'') {
        std::u16string name;
        std::size_t i = 1;
        for (;; ++i) {
            if (i >= rest.size())
                fail(area, "the quote around the sheet name is not closed");
            if (rest[i] == u'\'') {
                if (i + 1 < rest.size() && rest[i + 1] == u'\'') {
                    name += u'\'';
                    ++i;
                    continue;
                }
                break;
            }
            name += rest[i];
        }
        rest.remove_prefix(i + 1);
        if (rest.empty() || rest.front() != u'!')
            fail(area, "a quoted sheet name must be followed by \"!\" and a cell address");
        rest.remove_prefix(1);
        if (name.empty())
            fail(area, "the sheet name is empty");
        if (name.find_first_of(u"[]:*?/\\") != std::u16string::npos)
            fail(area, "sheet names cannot contain [ ] : * ? / or \\");
        return name;
    }
    std::size_t bang = rest.find(u'!');
    if (bang == std::u16string_view::npos)
        return std::nullopt;
    std::u16string_view name = rest.substr(0, bang);
    if (name.empty())
        fail(area, "the sheet name before \"!\" is empty");
    for (char16_t c : name)
        if (!isPlainNameChar(c))
            fail(area, join({"a sheet name with blanks or punctuation must be in single quotes ('", utf16ToUtf8(name), "'!A1)"}));
    rest.remove_prefix(bang + 1);
    return std::u16string(name);
}

AreaRef parseArea(std::u16string_view area)
{
    AreaRef ref;
    std::u16string_view rest = area;
    ref.sheet = readSheet(area, rest);
    if (rest.empty())
        fail(area, "a cell address is missing after \"!\"");
    if (rest.find(u'!') != std::u16string_view::npos)
        fail(area, "only one sheet name may stand before the address");
    for (char16_t c : rest)
        if (isBlank(c))
            fail(area, "blanks are not allowed inside an address");

    std::size_t colon = rest.find(u':');
    if (colon == std::u16string_view::npos) {
        End cell = readEnd(area, rest);
        if (cell.row == 0)
            fail(area, "a whole column is written with both ends, as in A:A");
        if (cell.column == 0)
            fail(area, "a whole row is written with both ends, as in 3:3");
        ref.firstRow = ref.lastRow = cell.row;
        ref.firstColumn = ref.lastColumn = cell.column;
        return ref;
    }
    if (rest.find(u':', colon + 1) != std::u16string_view::npos)
        fail(area, "an area has one \":\" at most");
    End a = readEnd(area, rest.substr(0, colon));
    End b = readEnd(area, rest.substr(colon + 1));
    bool aWholeColumn = a.row == 0, bWholeColumn = b.row == 0;
    bool aWholeRow = a.column == 0, bWholeRow = b.column == 0;
    if (aWholeColumn != bWholeColumn || aWholeRow != bWholeRow)
        fail(area, "both ends must be cells (A1:B2), columns (A:C) or rows (3:5)");
    if (aWholeColumn) {
        a.row = 1;
        b.row = kMaxRows;
    }
    if (aWholeRow) {
        a.column = 1;
        b.column = kMaxColumns;
    }
    ref.firstRow = std::min(a.row, b.row);
    ref.lastRow = std::max(a.row, b.row);
    ref.firstColumn = std::min(a.column, b.column);
    ref.lastColumn = std::max(a.column, b.column);
    return ref;
}

} // namespace

std::int32_t columnNumber(std::u16string_view letters)
{
    if (letters.empty() || letters.size() > 3)
        return 0;
    std::int32_t column = 0;
    for (char16_t c : letters) {
        if (!isAsciiLetter(c))
            return 0;
        column = column * 26 + ((c | 0x20) - u'a' + 1);
    }
    return column <= kMaxColumns ? column : 0;
}

std::optional<std::pair<std::int32_t, std::int32_t>> parseCellAddress(std::u16string_view address)
{
    std::size_t n = 0;
    while (n < address.size() && isAsciiLetter(address[n]))
        ++n;
    std::int32_t column = columnNumber(address.substr(0, n));
    if (column == 0 || n == address.size() || address.size() - n > 7)
        return std::nullopt;
    std::int32_t row = 0;
    for (std::size_t i = n; i < address.size(); ++i) {
        if (!isDigit(address[i]))
            return std::nullopt;
        row = row * 10 + (address[i] - u'0');
    }
    if (row < 1 || row > kMaxRows)
        return std::nullopt;
    return std::make_pair(row, column);
}

std::vector<AreaRef> parseRangeReference(std::u16string_view text)
{
    std::u16string_view whole = trimmed(text);
    // A reference picked with the mouse reads like a formula ("=$A$1:$B$9"); the sign is allowed when typed too.
    if (!whole.empty() && whole.front() == u'=')
        whole = trimmed(whole.substr(1));
    if (whole.empty())
        fail(text, "it is empty");

    std::vector<AreaRef> areas;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= whole.size(); ++i) {
        if (i < whole.size() && whole[i] == u'\'') {
            quoted = !quoted; // a doubled quote flips twice and so stays inside the name
            continue;
        }
        if (i < whole.size() && (quoted || whole[i] != u','))
            continue;
        std::u16string_view area = trimmed(whole.substr(start, i - start));
        if (area.empty())
            fail(whole, "an area is missing between commas");
        areas.push_back(parseArea(area));
        start = i + 1;
    }
    return areas;
}

} // namespace veltrane::xlsx
