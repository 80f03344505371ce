// Writes a new, minimal workbook package from cell values: content types, relationships, workbook, styles, shared
// strings and one worksheet per sheet. The package is built in memory and lands on disk through a temporary file
// beside the target, so a failure never leaves half a workbook behind.
#include "host/xlsx/WorkbookWriter.h"

#include "host/Error.h"
#include "host/xlsx/CellReference.h"
#include "host/xlsx/Utf.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace veltrane::xlsx {

namespace {

// Namespace URIs for the spreadsheet, document relationship and package relationship vocabularies;
// kXmlDecl starts every XML part written here.
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

std::string join(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (std::string_view part : parts)
        out += part;
    return out;
}

// The XML 1.0 Char set. It excludes most C0 controls, lone surrogates, U+FFFE and U+FFFF, which
// text() therefore writes as _xHHHH_ escapes.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// XML text built by appending; texts are escaped on the way in.
class XmlOut
{
public:
    std::string data;

    XmlOut &raw(std::string_view text)
    {
        data += text;
        return *this;
    }
    // std::to_chars writes at most 20 characters for an int64, sign included, so 24 bytes always
    // suffice.
    XmlOut &number(std::int64_t value)
    {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        data.append(buffer, result.ptr);
        return *this;
    }
    // std::to_chars without a format gives the shortest text that reads back as the same double.
    // Only finite values reach this point, because sortedCells refuses the others.
    XmlOut &number(double value)
    {
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        data.append(buffer, result.ptr);
        return *this;
    }
    // Bijective base 26, with letters collected least significant first and then reversed. For
    // column 28: 27 % 26 = 1 gives 'B' and leaves 27 / 26 = 1, then 0 gives 'A', so the result is
    // "AB". A column below 1 writes no letters.
    XmlOut &cellRef(std::int32_t row, std::int32_t column)
    {
        char letters[4];
        int n = 0;
        while (column > 0) {
            letters[n++] = char('A' + (column - 1) % 26);
            column = (column - 1) / 26;
        }
        while (n > 0)
            data += letters[--n];
        return number(std::int64_t(row));
    }

    // UTF-16 text as escaped UTF-8. Characters that XML 1.0 cannot carry (and carriage returns, which XML readers
    // fold into line feeds) are written as _xHHHH_; an underscore that would read as such an escape becomes _x005F_.
    XmlOut &text(std::u16string_view text, bool attribute = false)
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            // A high surrogate followed by a low one is merged into one code point. A lone
            // surrogate stays in D800 to DFFF, fails isXmlChar and is escaped, for example as
            // _xD800_.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            }
            if (c < 0x80) {
                // Each continue here skips to the next character of the outer loop; a break falls
                // through to append the byte unchanged.
                switch (c) {
                case '&': data += "&amp;"; continue;
                case '<': data += "&lt;"; continue;
                case '>': data += "&gt;"; continue;
                case '"':
                    // A double quote needs escaping only inside an attribute value, which this
                    // code always delimits with double quotes.
                    data += attribute ? "&quot;" : "\"";
                    continue;
                case '\r': escape(c); continue;
                case '\t':
                case '\n':
                    // Attribute value normalisation would turn a raw tab or line feed into a
                    // space, so they become character references there; in element text they stay
                    // as they are.
                    if (attribute) {
                        data += c == '\t' ? "&#9;" : "&#10;";
                        continue;
                    }
                    break;
                case '_':
                    // An input that already reads as _xHHHH_ gets its underscore escaped, so
                    // "_x0041_" is written as "_x005F_x0041_" and a reader that decodes escapes
                    // gives back the literal text.
                    if (i + 6 < text.size() && text[i + 1] == u'x' && isHex(text[i + 2]) && isHex(text[i + 3]) &&
                        isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == u'_') {
                        escape(c);
                        continue;
                    }
                    break;
                default:
                    // The remaining ASCII controls are escaped, for example 0x01 as "_x0001_".
                    if (!isXmlChar(c)) {
                        escape(c);
                        continue;
                    }
                }
                data += char(c);
            } else if (!isXmlChar(c)) {
                escape(c);
            } else {
                appendUtf8(data, c);
            }
        }
        return *this;
    }

private:
    // Writes only the low 16 bits as four uppercase hex digits. That is enough, since every code
    // point that fails isXmlChar after the surrogate merge lies below 0x10000.
    void escape(char32_t c)
    {
        static const char digits[] = "0123456789ABCDEF";
        data += "_x";
        for (int shift = 12; shift >= 0; shift -= 4)
            data += digits[(c >> shift) & 0xF];
        data += '_';
    }
};

// Text with leading or trailing blanks gets xml:space="preserve" in sharedStrings(), so readers
// keep those blanks.
bool needsPreserve(std::u16string_view text)
{
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    return !text.empty() && (blank(text.front()) || blank(text.back()));
}

// Keeps a reference to the path, so the string passed in must outlive every call. Each call throws
// Error with the given number, ApplicationDefined by default.
class WriteError
{
public:
    explicit WriteError(const std::string &path) : path_(path) {}
    [[noreturn]] void operator()(const std::string &reason, int number = errnum::ApplicationDefined) const
    {
        throw Error(number, join({"Cannot write the workbook '", path_, "': ", reason}));
    }

private:
    const std::string &path_;
};

void checkSheets(const std::vector<NewSheet> &sheets, const WriteError &fail)
{
    // Rules are checked in order, and the empty-name test comes before front() and back() are read
    // below.
    if (sheets.empty())
        fail("a workbook needs at least one sheet");
    bool anyVisible = false;
    std::vector<std::u16string> folded;
    for (const NewSheet &sheet : sheets) {
        std::string name = utf16ToUtf8(sheet.name);
        if (sheet.name.empty())
            fail("a sheet name is empty");
        // The length is counted in UTF-16 code units.
        if (sheet.name.size() > 31)
            fail(join({"the sheet name '", name, "' is longer than 31 characters"}));
        if (sheet.name.find_first_of(u"[]:*?/\\") != std::u16string::npos)
            fail(join({"the sheet name '", name, "' contains one of [ ] : * ? / \\"}));
        if (sheet.name.front() == u'\'' || sheet.name.back() == u'\'')
            fail(join({"the sheet name '", name, "' starts or ends with an apostrophe"}));
        // Only ASCII letters are folded, so "Data" and "DATA" count as the same name. The linear
        // search is quadratic in the number of sheets.
        std::u16string key = sheet.name;
        for (char16_t &c : key)
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - 32);
        if (std::find(folded.begin(), folded.end(), key) != folded.end())
            fail(join({"the sheet name '", name, "' is used twice"}));
        folded.push_back(std::move(key));
        anyVisible = anyVisible || !sheet.hidden;
    }
    if (!anyVisible)
        fail("at least one sheet must be visible");
}

// The cells of a sheet in row and column order, checked.
std::vector<const NewCell *> sortedCells(const NewSheet &sheet, const WriteError &fail)
{
    // Refuses cells outside the sheet, fill colours outside 1 to 56 (None excepted) and numbers
    // that are not finite. The pointers refer into sheet.cells, so the sheet must outlive the
    // result.
    std::vector<const NewCell *> cells;
    cells.reserve(sheet.cells.size());
    for (const NewCell &cell : sheet.cells) {
        if (cell.row < 1 || cell.row > kMaxRows || cell.column < 1 || cell.column > kMaxColumns)
            fail(join({"sheet '", utf16ToUtf8(sheet.name), "' has a cell outside the sheet (row ", std::to_string(cell.row),
                       ", column ", std::to_string(cell.column), ")"}));
        if (cell.fillColorIndex != host::xl::None && (cell.fillColorIndex < 1 || cell.fillColorIndex > 56))
            fail(join({"cell ", utf16ToUtf8(sheet.name), "!", cellAddress(cell.row, cell.column), " has the fill colour ",
                       std::to_string(cell.fillColorIndex), ", outside the palette 1 to 56"}));
        if (cell.number && !std::isfinite(*cell.number))
            fail(join({"cell ", utf16ToUtf8(sheet.name), "!", cellAddress(cell.row, cell.column),
                       " holds a number that is not finite"}));
        cells.push_back(&cell);
    }
    auto before = [](const NewCell *a, const NewCell *b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    };
    // The stable sort runs only when the input is out of order. Afterwards equal addresses lie
    // next to each other, so one pass finds every duplicate.
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);
    for (std::size_t i = 1; i < cells.size(); ++i)
        if (cells[i - 1]->row == cells[i]->row && cells[i - 1]->column == cells[i]->column)
            fail(join({"cell ", utf16ToUtf8(sheet.name), "!", cellAddress(cells[i]->row, cells[i]->column),
                       " is given twice"}));
    return cells;
}

// The shared string table: each distinct text once, in order of first use. An open-addressing index keeps the
// lookups cheap for a million cells.
class SharedStrings
{
public:
    // The slot count is a power of two of at least 1024 and at least twice the expected texts, so
    // a mask replaces the modulo. For 3000 expected texts: 1024, 2048, 4096, then 8192.
    explicit SharedStrings(std::size_t expectedTexts)
    {
        std::size_t size = 1024;
        while (size < expectedTexts * 2)
            size *= 2;
        slots_.assign(size, 0);
    }

    // count_ counts every use for the sst count attribute, while texts_ holds each distinct text
    // once. Adding "a", "b", "a" returns 0, 1, 0 and leaves count 3 with two texts. Views are
    // stored, so each text must stay alive until sharedStrings() has written it.
    std::int64_t add(std::u16string_view text)
    {
        ++count_;
        std::size_t hash = std::hash<std::u16string_view>{}(text);
        std::size_t mask = slots_.size() - 1;
        // Linear probing; the stored hash is compared before the text, so most mismatches cost no
        // string comparison.
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            std::uint32_t slot = slots_[at];
            if (slot == 0) {
                texts_.push_back(text);
                hashes_.push_back(hash);
                slots_[at] = std::uint32_t(texts_.size());
                // Growing once more than half the slots are used keeps probe runs short and always
                // leaves a free slot, so the loop ends.
                if (texts_.size() * 2 > slots_.size())
                    grow();
                return std::int64_t(texts_.size() - 1);
            }
            if (hashes_[slot - 1] == hash && texts_[slot - 1] == text)
                return std::int64_t(slot - 1);
        }
    }

    const std::vector<std::u16string_view> &texts() const { return texts_; }
    std::int64_t count() const { return count_; }

private:
    // Reinserts from the stored hashes, so no text is hashed again.
    void grow()
    {
        slots_.assign(slots_.size() * 2, 0);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            std::size_t at = hashes_[i] & mask;
            while (slots_[at] != 0)
                at = (at + 1) & mask;
            slots_[at] = std::uint32_t(i + 1);
        }
    }

    std::vector<std::uint32_t> slots_; // index + 1 into texts_, 0 for a free slot
    std::vector<std::u16string_view> texts_;
    std::vector<std::size_t> hashes_;
    std::int64_t count_ = 0;
};

// Sheet N here must match the part names made in writeNewWorkbook and the targets in
// workbookRelationships.
std::string contentTypes(std::size_t sheetCount)
{
    XmlOut x;
    x.raw(kXmlDecl)
        .raw("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">")
        .raw("<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>")
        .raw("<Default Extension=\"xml\" ContentType=\"application/xml\"/>")
        .raw("<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>");
    for (std::size_t i = 1; i <= sheetCount; ++i)
        x.raw("<Override PartName=\"/xl/worksheets/sheet")
            .number(std::int64_t(i))
            .raw(".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
    x.raw("<Override PartName=\"/xl/styles.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>")
        .raw("<Override PartName=\"/xl/sharedStrings.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>")
        .raw("</Types>");
    return std::move(x.data);
}

std::string rootRelationships()
{
    XmlOut x;
    x.raw(kXmlDecl).raw("<Relationships xmlns=\"").raw(kPackageRelNs).raw("\">");
    x.raw("<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"xl/workbook.xml\"/>");
    x.raw("</Relationships>");
    return std::move(x.data);
}

// To be called only after checkSheets, which ensures a visible sheet exists, so the loop stops
// inside the vector.
std::size_t firstVisible(const std::vector<NewSheet> &sheets)
{
    std::size_t i = 0;
    while (sheets[i].hidden)
        ++i;
    return i;
}

std::string workbook(const std::vector<NewSheet> &sheets)
{
    XmlOut x;
    x.raw(kXmlDecl).raw("<workbook xmlns=\"").raw(kMainNs).raw("\" xmlns:r=\"").raw(kRelNs).raw("\">");
    // activeTab is zero-based and points at the first visible sheet; worksheet() marks the same
    // sheet as tab-selected.
    x.raw("<bookViews><workbookView activeTab=\"").number(std::int64_t(firstVisible(sheets))).raw("\"/></bookViews>");
    x.raw("<sheets>");
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // sheetId and the relationship id are both i + 1, matching the ids workbookRelationships
        // gives sheet i + 1.
        auto id = std::int64_t(i + 1);
        x.raw("<sheet name=\"").text(sheets[i].name, true).raw("\" sheetId=\"").number(id).raw("\"");
        if (sheets[i].hidden)
            x.raw(" state=\"hidden\"");
        x.raw(" r:id=\"rId").number(id).raw("\"/>");
    }
    x.raw("</sheets></workbook>");
    return std::move(x.data);
}

std::string workbookRelationships(std::size_t sheetCount)
{
    XmlOut x;
    x.raw(kXmlDecl).raw("<Relationships xmlns=\"").raw(kPackageRelNs).raw("\">");
    // n > 0 appends a number and ".xml" to the target, so "worksheets/sheet" with n = 3 becomes
    // "worksheets/sheet3.xml"; with n = 0 the target stays as given.
    auto relationship = [&](std::int64_t id, std::string_view type, std::string_view target, std::int64_t n) {
        x.raw("<Relationship Id=\"rId").number(id).raw("\" Type=\"").raw(kRelNs).raw("/").raw(type);
        x.raw("\" Target=\"").raw(target);
        if (n > 0)
            x.number(n).raw(".xml");
        x.raw("\"/>");
    };
    for (std::size_t i = 1; i <= sheetCount; ++i)
        relationship(std::int64_t(i), "worksheet", "worksheets/sheet", std::int64_t(i));
    // Sheets take ids 1 to n, styles n + 1 and shared strings n + 2.
    relationship(std::int64_t(sheetCount + 1), "styles", "styles.xml", 0);
    relationship(std::int64_t(sheetCount + 2), "sharedStrings", "sharedStrings.xml", 0);
    x.raw("</Relationships>");
    return std::move(x.data);
}

// The default font, the two fills every workbook starts with, an empty border, and one cell format per fill colour.
std::string styles(const std::map<int, int> &xfOfColor)
{
    XmlOut x;
    x.raw(kXmlDecl).raw("<styleSheet xmlns=\"").raw(kMainNs).raw("\">");
    x.raw("<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>");
    // Fill 0 is none and fill 1 is gray125, so the colour fills start at id 2 in map order.
    x.raw("<fills count=\"").number(std::int64_t(2 + xfOfColor.size())).raw("\">");
    x.raw("<fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>");
    for (const auto &entry : xfOfColor)
        // Palette colour N is entry N + 7 of the indexed colours (the first eight repeat the basic colours).
        x.raw("<fill><patternFill patternType=\"solid\"><fgColor indexed=\"")
            .number(std::int64_t(entry.first) + 7)
            .raw("\"/><bgColor indexed=\"64\"/></patternFill></fill>");
    x.raw("</fills>");
    x.raw("<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>");
    x.raw("<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>");
    x.raw("<cellXfs count=\"").number(std::int64_t(1 + xfOfColor.size())).raw("\">");
    x.raw("<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");
    // Cell format k, numbered from 1, uses fill k + 1. For colours {3, 6}: format 1 takes fill 2
    // with indexed colour 10, and format 2 takes fill 3 with indexed colour 13.
    for (const auto &entry : xfOfColor)
        x.raw("<xf numFmtId=\"0\" fontId=\"0\" fillId=\"")
            .number(std::int64_t(entry.second + 1))
            .raw("\" borderId=\"0\" xfId=\"0\" applyFill=\"1\"/>");
    x.raw("</cellXfs>");
    x.raw("<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>");
    x.raw("<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>");
    return std::move(x.data);
}

std::string worksheet(const std::vector<const NewCell *> &cells, bool selected, const std::map<int, int> &xfOfColor,
                      SharedStrings &strings)
{
    XmlOut x;
    x.data.reserve(64 * cells.size() + 512);
    x.raw(kXmlDecl).raw("<worksheet xmlns=\"").raw(kMainNs).raw("\" xmlns:r=\"").raw(kRelNs).raw("\">");
    x.raw("<dimension ref=\"");
    // The cells are sorted, so the first and last give the row span, while the column span needs a
    // scan. A single cell gives a ref like "C5" without a range, and no cells give "A1". Cells
    // skipped below still count here.
    if (cells.empty()) {
        x.raw("A1");
    } else {
        std::int32_t minColumn = kMaxColumns, maxColumn = 1;
        for (const NewCell *cell : cells) {
            minColumn = std::min(minColumn, cell->column);
            maxColumn = std::max(maxColumn, cell->column);
        }
        x.cellRef(cells.front()->row, minColumn);
        if (cells.back()->row != cells.front()->row || minColumn != maxColumn)
            x.raw(":").cellRef(cells.back()->row, maxColumn);
    }
    x.raw("\"/><sheetViews><sheetView ").raw(selected ? "tabSelected=\"1\" " : "").raw("workbookViewId=\"0\"/>");
    x.raw("</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>");
    x.raw("<sheetData>");
    // Rows start at 1, so 0 means no row element is open yet.
    std::int32_t openRow = 0;
    for (const NewCell *cell : cells) {
        bool hasText = !cell->number && !cell->text.empty();
        // A cell with no number, no text and no fill writes nothing; a fill-only cell becomes an
        // empty styled cell.
        if (!cell->number && !hasText && cell->fillColorIndex == host::xl::None)
            continue;
        if (cell->row != openRow) {
            if (openRow != 0)
                x.raw("</row>");
            x.raw("<row r=\"").number(std::int64_t(cell->row)).raw("\">");
            openRow = cell->row;
        }
        x.raw("<c r=\"").cellRef(cell->row, cell->column).raw("\"");
        if (cell->fillColorIndex != host::xl::None)
            x.raw(" s=\"").number(std::int64_t(xfOfColor.at(cell->fillColorIndex))).raw("\"");
        // A number wins over text. Texts are added to the table in sheet and cell order, so shared
        // string indexes follow first use across the whole workbook.
        if (cell->number)
            x.raw("><v>").number(*cell->number).raw("</v></c>");
        else if (hasText)
            x.raw(" t=\"s\"><v>").number(strings.add(cell->text)).raw("</v></c>");
        else
            x.raw("/>");
    }
    if (openRow != 0)
        x.raw("</row>");
    x.raw("</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
          "footer=\"0.3\"/></worksheet>");
    return std::move(x.data);
}

std::string sharedStrings(const SharedStrings &strings)
{
    XmlOut x;
    x.data.reserve(32 * strings.texts().size() + 256);
    // count is every use and uniqueCount every distinct text, from SharedStrings::count() and
    // texts().
    x.raw(kXmlDecl).raw("<sst xmlns=\"").raw(kMainNs).raw("\" count=\"").number(strings.count());
    x.raw("\" uniqueCount=\"").number(std::int64_t(strings.texts().size())).raw("\">");
    for (std::u16string_view text : strings.texts()) {
        x.raw(needsPreserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>").text(text).raw("</t></si>");
    }
    x.raw("</sst>");
    return std::move(x.data);
}

// The package in memory: entries are added by name and compressed when the archive is closed.
class ZipBuilder
{
public:
    // When the constructor throws, the destructor does not run, which is why the failure path
    // below frees the buffer itself.
    explicit ZipBuilder(const WriteError &fail) : fail_(fail)
    {
        zip_error_t error;
        zip_error_init(&error);
        buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (buffer_ == nullptr)
            fail_(join({"cannot build the package: ", zip_error_strerror(&error)}), errnum::OutOfMemory);
        // The extra reference keeps the memory buffer alive after zip_close, so finish() can read
        // the finished archive back; the destructor drops that reference.
        zip_source_keep(buffer_);
        archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
        if (archive_ == nullptr) {
            std::string reason = zip_error_strerror(&error);
            zip_error_fini(&error);
            zip_source_free(buffer_);
            fail_(join({"cannot build the package: ", reason}));
        }
        zip_error_fini(&error);
    }
    ~ZipBuilder()
    {
        if (archive_ != nullptr)
            zip_discard(archive_);
        zip_source_free(buffer_);
    }
    ZipBuilder(const ZipBuilder &) = delete;
    ZipBuilder &operator=(const ZipBuilder &) = delete;

    // The text must stay alive until finish().
    void add(const char *name, const std::string &text)
    {
        // The buffer source borrows the text without copying it, which is why the text must stay
        // alive until finish(); on failure the unused source is freed before throwing.
        zip_source_t *source = zip_source_buffer(archive_, text.data(), text.size(), 0);
        zip_int64_t index = source ? zip_file_add(archive_, name, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            fail_(join({"cannot add ", name, " to the package: ", zip_strerror(archive_)}));
        }
        // Fast deflate: worksheets of a million cells compress in a fraction of a second.
        zip_set_file_compression(archive_, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }

    // zip_close writes the whole archive into the memory buffer, and clearing archive_ keeps the
    // destructor from discarding it. The buffer is then sized by stat and read back in one call.
    std::string finish()
    {
        if (zip_close(archive_) != 0)
            fail_(join({"cannot build the package: ", zip_strerror(archive_)}));
        archive_ = nullptr;
        zip_stat_t stat;
        if (zip_source_stat(buffer_, &stat) != 0 || zip_source_open(buffer_) != 0)
            fail_("cannot read the package back from memory");
        std::string bytes(stat.size, '\0');
        zip_int64_t read = zip_source_read(buffer_, bytes.data(), stat.size);
        zip_source_close(buffer_);
        if (read < 0 || zip_uint64_t(read) != stat.size)
            fail_("cannot read the package back from memory");
        return bytes;
    }

private:
    const WriteError &fail_;
    zip_source_t *buffer_ = nullptr;
    zip_t *archive_ = nullptr;
};

// Maps system error codes to the application's error numbers: missing paths to PathNotFound,
// access and read-only errors to PermissionDenied, everything else to ApplicationDefined.
int errorNumber(int code)
{
    switch (code) {
    case ENOENT:
    case ENOTDIR: return errnum::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return errnum::PermissionDenied;
    default: return errnum::ApplicationDefined;
    }
}

// Writes the bytes to a new file beside the target, flushes it to disk, then renames it over the target.
void replaceFile(const std::string &path, const std::string &bytes, const WriteError &fail)
{
    std::FILE *file = nullptr;
    std::string temporary;
    // The "x" mode creates the file exclusively, so an existing file is never opened. Names run
    // "path.~0.tmp", "path.~1.tmp" and so on, and the 101st EEXIST, or any other error, fails.
    for (int attempt = 0; file == nullptr; ++attempt) {
        temporary = join({path, ".~", std::to_string(attempt), ".tmp"});
        file = std::fopen(temporary.c_str(), "wbx");
        if (file == nullptr && (errno != EEXIST || attempt >= 100)) {
            int code = errno;
            fail(std::strerror(code), errorNumber(code));
        }
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
#if defined(__unix__) || defined(__APPLE__)
    // fsync before the rename, so the file that takes the target's name already has its bytes on
    // disk.
    written = written && fsync(fileno(file)) == 0;
#endif
    // errno is captured before fclose can change it.
    int code = errno;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::remove(temporary.c_str());
        fail(std::strerror(code), errorNumber(code));
    }
    std::error_code error;
    // The rename replaces the target in one step; on failure the temporary file is removed, so
    // only the old target or nothing remains.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::remove(temporary.c_str());
        fail(error.message(), errorNumber(error.value()));
    }
}

} // namespace

void writeNewWorkbook(const std::string &path, const std::vector<NewSheet> &sheets)
{
    WriteError fail(path);
    // Sheets are checked before anything is built, and every check throws through fail.
    checkSheets(sheets, fail);

    std::vector<std::vector<const NewCell *>> sorted;
    std::map<int, int> xfOfColor; // palette colour -> cell format index, in colour order
    std::size_t cellCount = 0;
    for (const NewSheet &sheet : sheets) {
        cellCount += sheet.cells.size();
        sorted.push_back(sortedCells(sheet, fail));
        for (const NewCell *cell : sorted.back())
            if (cell->fillColorIndex != host::xl::None)
                xfOfColor.emplace(cell->fillColorIndex, 0);
    }
    // The map is ordered by colour, so cell formats are numbered 1 upwards in ascending colour:
    // with colours 6 and 3 in use, 3 gets format 1 and 6 gets format 2.
    int xf = 0;
    for (auto &entry : xfOfColor)
        entry.second = ++xf;

    std::vector<std::string> parts;
    parts.reserve(sheets.size() + 6);
    // The total cell count is an upper bound on the distinct texts.
    SharedStrings strings(cellCount);
    std::size_t active = firstVisible(sheets);
    // Every worksheet is built before sharedStrings(), because building them is what fills the
    // table.
    for (std::size_t i = 0; i < sheets.size(); ++i)
        parts.push_back(worksheet(sorted[i], i == active, xfOfColor, strings));
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= sheets.size(); ++i)
        names.push_back(join({"xl/worksheets/sheet", std::to_string(i), ".xml"}));

    ZipBuilder zip(fail);
    // These texts are named locals because the archive borrows them until zip.finish() in the
    // replaceFile call below.
    std::string types = contentTypes(sheets.size()), rootRels = rootRelationships(), book = workbook(sheets),
                bookRels = workbookRelationships(sheets.size()), styleSheet = styles(xfOfColor),
                sst = sharedStrings(strings);
    zip.add("[Content_Types].xml", types);
    zip.add("_rels/.rels", rootRels);
    zip.add("xl/workbook.xml", book);
    zip.add("xl/_rels/workbook.xml.rels", bookRels);
    zip.add("xl/styles.xml", styleSheet);
    for (std::size_t i = 0; i < sheets.size(); ++i)
        zip.add(names[i].c_str(), parts[i]);
    zip.add("xl/sharedStrings.xml", sst);
    replaceFile(path, zip.finish(), fail);
}

} // namespace veltrane::xlsx
