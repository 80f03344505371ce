// Worksheet parts: the scan that indexes the cells, reading a cell from its text, and the save that splices the
// changes into the text.
#include "Worksheet.h"

#include "CellReference.h"
#include "Package.h"
#include "SharedStrings.h"
#include "Utf.h"
#include "XlsxError.h"
#include "XmlPart.h"
#include "XmlScanner.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace veltrane::xlsx {

namespace {

// Counts days in the proleptic Gregorian calendar, with 1 January 1970 as day 0. It starts each
// year in March so that a leap day falls at the end of its year. Callers only take the difference
// of two counts, so the zero point cancels out.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // January and February count as the last two months of the year before, so 2021-02-10 is
    // worked as a day late in the March-based year 2020.
    y -= m <= 2;
    // Rounds the 400-year era toward minus infinity, so years before 0 land in the right era
    // rather than the one above it.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy is the 0-based day within the March-based year, so 1 March gives 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// An ISO 8601 date and time ("2021-08-31T12:30:00Z") as a serial date number.
std::optional<double> isoSerial(std::string_view text, bool date1904)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    // Reads exactly length characters at position at as an integer. It gives false when the text
    // is too short or when the parse stops before the end of that field.
    auto number = [&](std::size_t at, std::size_t length, int &out) {
        if (at + length > text.size())
            return false;
        auto result = std::from_chars(text.data() + at, text.data() + at + length, out);
        return result.ec == std::errc() && result.ptr == text.data() + at + length;
    };
    // A date needs at least the ten characters of "YYYY-MM-DD", with dashes at 4 and 7; otherwise
    // the text can only be a time alone.
    bool hasDate = text.size() >= 10 && text[4] == '-' && text[7] == '-';
    std::size_t timeAt = 0;
    if (hasDate) {
        if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || month < 1 || month > 12 || day < 1 ||
            day > 31)
            return std::nullopt;
        // A 'T' right after the date starts the time. With nothing or anything else after the
        // date, timeAt is put at the end, so the time test below fails and the date stands alone.
        timeAt = text.size() > 10 && text[10] == 'T' ? 11 : text.size();
    } else {
        // A time alone falls on the base day of the date system, so its serial is just the
        // fraction of a day.
        year = date1904 ? 1904 : 1899;
        month = date1904 ? 1 : 12;
        day = date1904 ? 1 : 30;
    }
    // The time needs "hh:mm" and reads seconds, with any fraction, only when a second colon
    // follows. Whatever comes after the seconds, such as a 'Z' or an offset, is not read.
    if (timeAt + 5 <= text.size() && text[timeAt + 2] == ':') {
        if (!number(timeAt, 2, hour) || !number(timeAt + 3, 2, minute))
            return std::nullopt;
        if (timeAt + 8 <= text.size() && text[timeAt + 5] == ':') {
            std::size_t end = timeAt + 6;
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
                ++end;
            std::from_chars(text.data() + timeAt + 6, text.data() + end, second);
        }
    } else if (!hasDate) {
        // Text with neither a date nor a time is not an ISO value, and the caller refuses the
        // cell.
        return std::nullopt;
    }
    // Worked example: "12:30" alone in the 1900 system lands on the base day, so the serial is 0
    // plus 45000 / 86400, about 0.5208.
    long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    double serial;
    if (date1904) {
        serial = static_cast<double>(days - daysFromCivil(1904, 1, 1));
    } else {
        // The 1900 system counts from 30 December 1899. So 1900-01-01 comes out as 2, 1900-02-28
        // as 60 and 1900-03-01 as 61.
        serial = static_cast<double>(days - daysFromCivil(1899, 12, 30));
        // Serials 1 to 60 lose one: 1900-01-01 reads 1 and 1900-02-28 reads 59, while 1900-03-01
        // stays 61. Serial 0, the base day itself, is left alone.
        if (serial < 61 && serial > 0)
            serial -= 1; // the 1900 system counts a 29 February 1900
    }
    return serial + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// True only for "1" or "true", the XML Schema spellings of true. Anything else, including the
// empty value of a missing attribute, is false.
bool truthy(pugi::xml_attribute attribute)
{
    std::string_view value = attribute.value();
    return value == "1" || value == "true";
}

// Drops a namespace prefix: "x:sheetData" gives "sheetData", and a name without a colon comes back
// whole.
std::string_view localPart(std::string_view name)
{
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The sheet data is checked and read with pugixml a stretch of about this many bytes at a time, and cells are read
// from stretches of rows up to this size: the trees stay small whatever the size of the sheet.
constexpr std::size_t kStretchBytes = 64 * 1024;
constexpr std::size_t kReadStretchBytes = 64 * 1024;
// Fragment parsing lets a stretch hold several sibling <row> elements, or none, without a single
// root element.
constexpr unsigned kFragmentOptions = kPartParseOptions | pugi::parse_fragment;

// Only the four XML white-space characters count; other control bytes are not white space here.
bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The attributes of a start tag one after the other (white space, name, '=', a value in either quote), as byte
// ranges of the tag. The tag is well-formed: it was checked when the part was read.
class AttributeWalk
{
public:
    // Skips the '<' and the element name, which ends at white space, '/' or '>'. For `<c r="A1">`,
    // nameEnd is 2 and the first next() starts reading there.
    explicit AttributeWalk(std::string_view tag) : tag_(tag)
    {
        std::size_t p = 1;
        while (p < tag.size() && !isXmlSpace(tag[p]) && tag[p] != '/' && tag[p] != '>')
            ++p;
        nameEnd_ = end_ = p;
    }
    std::size_t nameEnd() const { return nameEnd_; }
    // Moves to the next attribute; false after the last.
    bool next()
    {
        // spaceBegin_ keeps the white space before the attribute, so whole() and beforeValue()
        // carry it and a dropped attribute takes its leading space with it.
        spaceBegin_ = end_;
        std::size_t q = end_;
        while (q < tag_.size() && isXmlSpace(tag_[q]))
            ++q;
        // A '/' or '>' after the white space ends the attribute list. rest() then starts at that
        // white space, because end_ was not moved.
        if (q >= tag_.size() || tag_[q] == '/' || tag_[q] == '>')
            return false;
        const std::size_t nameBegin = q;
        while (q < tag_.size() && tag_[q] != '=' && !isXmlSpace(tag_[q]))
            ++q;
        name_ = tag_.substr(nameBegin, q - nameBegin);
        // Skips the '=' and any white space around it, landing on the opening quote.
        while (q < tag_.size() && (isXmlSpace(tag_[q]) || tag_[q] == '='))
            ++q;
        if (q >= tag_.size())
            return false;
        valueBegin_ = q + 1;
        // The value ends at the next copy of the opening quote character, so a double quote inside
        // a single-quoted value stays part of it. Worked example: for ` s='3'`, name() is "s" and
        // value() is "3".
        valueEnd_ = tag_.find(tag_[q], q + 1);
        if (valueEnd_ == std::string_view::npos)
            return false;
        // end_ moves past the closing quote only on success, so after a false result rest() still
        // starts where the last attribute read ended.
        end_ = valueEnd_ + 1;
        return true;
    }
    std::string_view name() const { return name_; }
    std::string_view value() const { return tag_.substr(valueBegin_, valueEnd_ - valueBegin_); }
    // The attribute with the white space before it; the part before its value; the part after it.
    std::string_view whole() const { return tag_.substr(spaceBegin_, end_ - spaceBegin_); }
    std::string_view beforeValue() const { return tag_.substr(spaceBegin_, valueBegin_ - spaceBegin_); }
    std::string_view afterValue() const { return tag_.substr(valueEnd_, end_ - valueEnd_); }
    // The rest of the tag after the attributes read ("/>" or ">", with any white space before it).
    std::string_view rest() const { return tag_.substr(end_); }

private:
    std::string_view tag_, name_;
    std::size_t nameEnd_ = 0, spaceBegin_ = 0, valueBegin_ = 0, valueEnd_ = 0, end_ = 0;
};

// Appends the start tag of a stored cell with its cell format set to xf: the value of its s attribute replaced, or
// the attribute added after r (first when there is no r), or taken out for the default format 0. Every other byte
// of the tag stays as it was.
void appendStartTagWithFormat(std::string &out, std::string_view tag, int xf)
{
    // A first pass learns whether s and r exist. That decides where a new s goes before any byte
    // is written.
    bool hasStyle = false, hasAddress = false;
    for (AttributeWalk walk(tag); walk.next();) {
        hasStyle = hasStyle || walk.name() == "s";
        hasAddress = hasAddress || walk.name() == "r";
    }
    // For example, xf 5 gives ` s="5"`, leading space included, ready to follow the name or the r
    // attribute.
    const std::string style = " s=\"" + std::to_string(xf) + "\"";
    AttributeWalk walk(tag);
    out.append(tag.substr(0, walk.nameEnd()));
    // With an s already present, it is rewritten where it stands. With xf 0 and no s there is
    // nothing to add.
    bool styleDone = hasStyle || xf == 0;
    if (!styleDone && !hasAddress) {
        out.append(style); // first when the cell has no address
        styleDone = true;
    }
    bool styleSeen = false;
    while (walk.next()) {
        // Only the first s is handled. For xf 0 it is skipped together with its leading white
        // space, so `<c r="A1" s="3" t="n">` becomes `<c r="A1" t="n">`.
        if (walk.name() == "s" && !styleSeen) {
            styleSeen = true;
            if (xf != 0)
                out.append(walk.beforeValue()).append(std::to_string(xf)).append(walk.afterValue());
            continue;
        }
        out.append(walk.whole());
        if (walk.name() == "r" && !styleDone) {
            out.append(style); // after the address, where writers put it
            styleDone = true;
        }
    }
    // rest() keeps the closing "/>" or ">", with any white space before it, exactly as stored.
    out.append(walk.rest());
}

// The t attribute and the text of the only child <v> of a cell written in the plain way writers write most cells,
// <c r="A1" t="s"><v>7</v></c>, read straight from the text; nothing for a cell with anything that only an XML
// parser reads right (references, a carriage return, CDATA, comments, other children, an inline string).
struct PlainCell
{
    // type is the raw t value (empty when there is none) and value is the raw <v> text. hasValue
    // is false for a cell without <v>, which reads as an empty cell.
    std::string_view type, value;
    bool hasValue = false;
};
std::optional<PlainCell> plainCell(std::string_view cell, std::string_view valueName)
{
    PlainCell plain;
    bool typeSeen = false;
    AttributeWalk walk(cell);
    while (walk.next()) {
        if (walk.name() != "t" || typeSeen)
            continue;
        // Only the first t counts.
        typeSeen = true;
        plain.type = walk.value();
        // A t value with a reference, tab, CR or LF would read differently after XML attribute
        // normalisation. An inline string keeps its text outside <v>. In both cases the parser
        // takes over.
        if (plain.type.find_first_of("&\t\r\n") != std::string_view::npos || plain.type == "inlineStr")
            return std::nullopt;
    }
    // Searches for '>' only from where the attributes end, so a '>' inside an attribute value is
    // never taken for the end of the start tag.
    const std::size_t tagEnd = cell.find('>', cell.size() - walk.rest().size());
    if (tagEnd == std::string_view::npos)
        return std::nullopt;
    // A self-closing cell such as `<c r="A1"/>` gives the t found and no value.
    if (cell[tagEnd - 1] == '/')
        return plain;
    // <c ...>, then nothing or <v>text</v>, then </c>.
    std::string_view content = cell.substr(tagEnd + 1);
    // The last "</" in the cell's bytes is its own end tag, since the stored range ends right
    // after it.
    const std::size_t endTag = content.rfind("</");
    if (endTag == std::string_view::npos)
        return std::nullopt;
    content = content.substr(0, endTag);
    // `<c r="A1"></c>` reads the same as a self-closing cell.
    if (content.empty())
        return plain;
    // The shortest `<v></v>` is 2 × len + 5 bytes, 7 for "v". The content must open with exactly
    // `<v>`, so a <v> with attributes, or white space before it, goes to the parser.
    if (content.size() < 2 * valueName.size() + 5 || content[0] != '<' ||
        content.substr(1, valueName.size()) != valueName || content[valueName.size() + 1] != '>')
        return std::nullopt;
    content.remove_prefix(valueName.size() + 2);
    // The value text runs to the first '<'. That '<' must start the matching end tag, and the end
    // tag must close the content exactly, which turns away CDATA, comments and any second child.
    const std::size_t lt = content.find('<');
    if (lt == std::string_view::npos || content.substr(lt, 2) != "</" ||
        content.substr(lt + 2, valueName.size()) != valueName || lt + 2 + valueName.size() + 1 != content.size() ||
        content.back() != '>')
        return std::nullopt;
    plain.value = content.substr(0, lt);
    // '&' needs entity decoding and '\r' needs line-end normalisation, and only the parser does
    // those. Tabs and '\n' read the same either way.
    if (plain.value.find_first_of("&\r") != std::string_view::npos)
        return std::nullopt;
    plain.hasValue = true;
    return plain;
}

} // namespace

// Reads an A1 address with one to three letters in either case, then a row number. Letters count
// in base 26 with A as 1, so "AB7" is row 7, column 28, and "xfd1" is row 1, column 16384.
std::optional<std::pair<std::int32_t, std::int32_t>> parseStoredAddress(std::string_view address)
{
    std::size_t i = 0;
    std::int32_t column = 0;
    // At most three letters are read. A fourth letter is left where the row digits must start, and
    // the row parse then fails.
    while (i < address.size() && i < 3) {
        char c = address[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + (c - 'A' + 1);
        ++i;
    }
    // Fails when there are no letters, when the column is beyond kMaxColumns, or when no row
    // digits follow.
    if (i == 0 || column > kMaxColumns || i == address.size())
        return std::nullopt;
    std::int32_t row = 0;
    auto result = std::from_chars(address.data() + i, address.data() + address.size(), row);
    // The whole rest must be a row from 1 to kMaxRows. A sign before the digits is refused
    // explicitly, so "A-1" fails just as "A0" and "A1x" do.
    if (result.ec != std::errc() || result.ptr != address.data() + address.size() || row < 1 || row > kMaxRows ||
        address[i] == '+' || address[i] == '-')
        return std::nullopt;
    return std::make_pair(row, column);
}

// Reads the part's text and finds the byte range of the <sheetData> content with XmlScanner.
// Everything else is parsed with pugixml for the sheet-level settings, and the rows and cells
// inside that range are indexed without one tree for them all. Every failure throws through
// broken() or malformed(). cellFormats is used to judge each cell's s value.
Worksheet::Worksheet(const Package &package, const std::string &partName, const SharedStrings &strings, bool date1904,
                     std::size_t cellFormats)
    : package_(package), strings_(strings), date1904_(date1904)
{
    // When package.find gives nothing, the name passed in is kept, and it is the name used in
    // errors.
    partName_ = package.find(partName);
    if (partName_.empty())
        partName_ = partName;
    text_ = package.read(partName_);
    {
        // A part in another encoding than UTF-8 is read as every other part is and kept as the UTF-8 text that is
        // written for it; pugixml tells the encoding from the first bytes.
        pugi::xml_document probe;
        // Only up to the first 4096 bytes are parsed, minimally, because only the detected
        // encoding is wanted.
        const pugi::xml_parse_result guess = probe.load_buffer(text_.data(), std::min<std::size_t>(text_.size(), 4096),
                                                               pugi::parse_minimal, pugi::encoding_auto);
        // The re-serialised UTF-8 text replaces the raw bytes, so every offset taken below refers
        // to the text that serialize() copies from.
        if (guess.encoding != pugi::encoding_utf8)
            text_ = XmlPart(package, partName_).serialize();
    }

    // Where <sheetData> lies: the first child element of the root with that local name.
    XmlScanner scan(text_, 0, text_.size());
    XmlScanner::Token token;
    bool found = false;
    std::size_t contentBegin = 0, contentEnd = 0;
    // Skips the prolog (declaration, comments, processing instructions, text) to reach the root.
    // If no start tag follows, found stays false.
    do
        token = scan.next();
    while (token.kind == XmlScanner::Kind::Text || token.kind == XmlScanner::Kind::Comment ||
           token.kind == XmlScanner::Kind::ProcessingInstruction);
    if (token.kind == XmlScanner::Kind::StartTag) {
        // Walks only the root's own children. Each other start tag has its content skipped, so a
        // <sheetData> nested deeper is never taken.
        for (;;) {
            token = scan.next();
            const bool tag = token.kind == XmlScanner::Kind::StartTag || token.kind == XmlScanner::Kind::EmptyTag;
            if (tag && localPart(token.name) == "sheetData") {
                // For a non-empty <sheetData>, its content is skipped to reach the end tag, and
                // found stays false if that fails.
                found = token.kind == XmlScanner::Kind::EmptyTag || scan.skipContent();
                dataSelfClosing_ = token.kind == XmlScanner::Kind::EmptyTag;
                contentBegin = token.end;
                // contentEnd is where </sheetData> begins, so [contentBegin, contentEnd) holds
                // just the rows. For <sheetData/> the range is empty.
                contentEnd = dataSelfClosing_ ? token.end : scan.lastEndTagBegin();
                break;
            }
            if (token.kind == XmlScanner::Kind::StartTag && !scan.skipContent())
                break;
            // The root's end tag, the end of the text or a scan error ends the search with found
            // false.
            if (token.kind == XmlScanner::Kind::EndTag || token.kind == XmlScanner::Kind::End ||
                token.kind == XmlScanner::Kind::Error)
                break;
        }
    }

    // Everything but the content of <sheetData> is parsed as a whole, as other parts are: it is small.
    std::string outside =
        found ? text_.substr(0, contentBegin).append(text_, contentEnd, std::string::npos) : std::string(text_);
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer_inplace(outside.data(), outside.size(), kPartParseOptions, pugi::encoding_auto);
    if (!result)
        malformed(result.description(), found && result.offset >= static_cast<std::ptrdiff_t>(contentBegin)
                                            ? static_cast<std::size_t>(result.offset) + contentEnd - contentBegin
                                            : static_cast<std::size_t>(result.offset));
    // Only top-level nodes are checked, because that is where a document type declaration can
    // stand.
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_doctype)
            broken("the XML has a document type declaration, which workbook parts never have and which is refused "
                   "because its entities could expand without limit");
    pugi::xml_node root = document.document_element();
    if (!root)
        broken("the XML has no root element");
    const std::string_view rootName = localName(root.name());
    if (rootName != "worksheet" && rootName != "macrosheet")
        broken("the part is not a worksheet (its root element is <" + std::string(root.name()) + ">)");
    // A macro sheet's root is in the Excel namespace and its cells in the main one: the cells' prefix is that of
    // <sheetData>, and new rows and cells get it too.
    pugi::xml_node sheetData = childByLocalName(root, "sheetData");
    if (!sheetData)
        broken("the worksheet has no <sheetData>");
    // pugixml found <sheetData> but the scanner did not, so the scanner's error, or a general one,
    // is reported with the scanner's offset.
    if (!found)
        malformed(scan.error() ? scan.error() : "the sheet data could not be found", scan.errorAt());
    dataName_ = sheetData.name();
    // token is still the <sheetData> tag here, because the search broke out on it. dataTagEnd_ is
    // used to open a self-closing tag, and dataEnd_ is where trailing new rows go.
    dataTagBegin_ = static_cast<std::uint32_t>(token.begin);
    dataTagEnd_ = static_cast<std::uint32_t>(token.end);
    dataEnd_ = static_cast<std::uint32_t>(contentEnd);
    // The prefix is whatever stands before the local name. "x:sheetData" gives "x:" and then
    // "x:row", "x:c", "x:v" and "x:is"; without a prefix the names are plain.
    const std::string prefix(dataName_.substr(0, dataName_.size() - localName(sheetData.name()).size()));
    rowName_ = prefix + "row";
    cellName_ = prefix + "c";
    valueName_ = prefix + "v";
    inlineName_ = prefix + "is";
    if (pugi::xml_node protection = root.child((prefix + "sheetProtection").c_str())) {
        // Formatting cells is forbidden on a protected sheet unless formatCells says it is allowed ("0").
        auto flag = [](pugi::xml_attribute attribute, bool missing) {
            std::string_view value = attribute.value();
            return attribute ? value == "1" || value == "true" : missing;
        };
        // For example, sheet="1" without formatCells is protected, sheet="1" with formatCells="0"
        // is not, and no sheet attribute means not protected.
        formattingProtected_ =
            flag(protection.attribute("sheet"), false) && flag(protection.attribute("formatCells"), true);
    }
    if (pugi::xml_node cols = root.child((prefix + "cols").c_str())) {
        for (pugi::xml_node col = cols.first_child(); col; col = col.next_sibling()) {
            // Only <col> elements with a style attribute are kept, as inclusive min..max ranges
            // with their cell format. A missing min or max reads as 0.
            if (col.type() != pugi::node_element || !col.attribute("style"))
                continue;
            columnFormats_.push_back(
                {col.attribute("min").as_int(0), col.attribute("max").as_int(0), col.attribute("style").as_int(0)});
        }
    }
    // The tree and the copy are freed so their memory is not held while the rows are indexed.
    document.reset();
    std::string().swap(outside);

    indexCells(contentBegin, contentEnd, cellFormats);
}

// Two passes share the work. XmlScanner finds the byte range of each row and cell, and each time
// about kStretchBytes have been scanned, readStretch parses that same stretch with pugixml to
// check it and fill in row numbers, columns and formats. In rows_ and cells_, each row's cells
// form one run starting at firstCell.
void Worksheet::indexCells(std::size_t contentBegin, std::size_t contentEnd, std::size_t cellFormats)
{
    XmlScanner scan(text_, contentBegin, contentEnd);
    std::size_t stretchBegin = contentBegin, stretchRow = 0;
    std::int32_t previousRow = 0;
    bool rowsSorted = true;
    for (;;) {
        const XmlScanner::Token token = scan.next();
        if (token.kind == XmlScanner::Kind::End)
            break;
        if (token.kind == XmlScanner::Kind::Error)
            malformed(scan.error(), scan.errorAt());
        if (token.kind == XmlScanner::Kind::EndTag)
            malformed("an end tag without its start tag", token.begin);
        const bool element = token.kind == XmlScanner::Kind::StartTag || token.kind == XmlScanner::Kind::EmptyTag;
        // Only elements named exactly rowName_ are rows. Any other element in the sheet data has
        // its content skipped and is not indexed.
        if (element && token.name == rowName_) {
            RowEntry row;
            row.offset = static_cast<std::uint32_t>(token.begin);
            row.firstCell = static_cast<std::uint32_t>(cells_.size());
            // A row starts as bare and loses that on any inner token other than a cell element or
            // its end tag. readStretch also clears it for attributes other than r.
            row.flags = kBare;
            for (bool open = token.kind == XmlScanner::Kind::StartTag; open;) {
                const XmlScanner::Token inner = scan.next();
                switch (inner.kind) {
                case XmlScanner::Kind::StartTag:
                case XmlScanner::Kind::EmptyTag:
                    // Inner elements are not looked into here. Skipping their content puts
                    // position() after the cell's end tag, which gives its length.
                    if (inner.kind == XmlScanner::Kind::StartTag && !scan.skipContent())
                        malformed(scan.error(), scan.errorAt());
                    if (inner.name == cellName_)
                        cells_.push_back(CellEntry{static_cast<std::uint32_t>(inner.begin),
                                                   static_cast<std::uint32_t>(scan.position() - inner.begin), 0, 0, 0});
                    else
                        row.flags &= ~kBare;
                    break;
                case XmlScanner::Kind::EndTag:
                    open = false;
                    break;
                case XmlScanner::Kind::End:
                    // malformed always throws, so these cases never fall through to the next.
                    malformed("an element that is not closed", token.begin);
                case XmlScanner::Kind::Error:
                    malformed(scan.error(), scan.errorAt());
                default:
                    row.flags &= ~kBare; // text, a comment, ...
                    break;
                }
            }
            row.length = static_cast<std::uint32_t>(scan.position() - token.begin);
            rows_.push_back(row);
        } else if (token.kind == XmlScanner::Kind::StartTag && !scan.skipContent()) {
            malformed(scan.error(), scan.errorAt());
        }
        // A stretch can only end between top-level elements of the sheet data, so each is a
        // well-formed fragment. A single row longer than kStretchBytes ends its stretch at once.
        if (scan.position() - stretchBegin >= kStretchBytes) {
            readStretch(stretchBegin, scan.position(), stretchRow, cellFormats, previousRow, rowsSorted);
            stretchBegin = scan.position();
            // stretchRow is the index in rows_ of the next stretch's first row, so readStretch can
            // pair its parsed rows with rows_ one by one.
            stretchRow = rows_.size();
        }
    }
    // Reads the last, shorter stretch. A stretch that ended exactly at contentEnd was already read
    // above.
    if (stretchBegin < contentEnd)
        readStretch(stretchBegin, contentEnd, stretchRow, cellFormats, previousRow, rowsSorted);
    // The last parse is dropped, so cellNode later parses only what it needs.
    parsed_.reset();
    std::string().swap(parsedText_);

    if (!rowsSorted) {
        // Rows in the order of their numbers (rows of one number in the order of the text), each with its cells.
        std::vector<std::uint32_t> order(rows_.size());
        // Rows are sorted by index so ties keep text order. The cells are then copied into a new
        // table in the new row order, so each row's cells stay one run.
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [this](std::uint32_t a, std::uint32_t b) { return rows_[a].row < rows_[b].row; });
        std::vector<RowEntry> rows;
        std::vector<CellEntry> cells;
        rows.reserve(rows_.size());
        cells.reserve(cells_.size());
        for (std::uint32_t index : order) {
            rows.push_back(rows_[index]);
            rows.back().firstCell = static_cast<std::uint32_t>(cells.size());
            cells.insert(cells.end(), cells_.begin() + rows_[index].firstCell, cells_.begin() + cellsEnd(index));
        }
        rows_.swap(rows);
        cells_.swap(cells);
    }
    rows_.shrink_to_fit();
    cells_.shrink_to_fit();
    // textOrdered_ keeps its value only while each row starts after the one before it in the text.
    // One row out of place makes it false, and parseRowsFrom and serialize read it.
    for (std::size_t i = 1; i < rows_.size() && textOrdered_; ++i)
        textOrdered_ = rows_[i].offset > rows_[i - 1].offset;
}

// Parses [begin, end) as a fragment and walks its rows and cells in the order the scanner found
// them, filling in rows_ from firstRow on. Any difference in counts means the two readers
// disagree, and the sheet is refused. previousRow and rowsSorted carry over from one stretch to
// the next.
void Worksheet::readStretch(std::size_t begin, std::size_t end, std::size_t firstRow, std::size_t cellFormats,
                            std::int32_t &previousRow, bool &rowsSorted)
{
    parsedText_.assign(text_, begin, end - begin);
    const pugi::xml_parse_result result =
        parsed_.load_buffer_inplace(parsedText_.data(), parsedText_.size(), kFragmentOptions, pugi::encoding_utf8);
    if (!result)
        malformed(result.description(), begin + static_cast<std::size_t>(result.offset));
    // For example, rowName_ "x:row" gives "x:f".
    const std::string formulaName = rowName_.substr(0, rowName_.size() - 3) + "f";
    auto mismatch = [&]() { malformed("rows or cells that could not be told apart", begin); };
    std::size_t next = firstRow;
    for (pugi::xml_node rowNode = parsed_.first_child(); rowNode; rowNode = rowNode.next_sibling()) {
        if (rowNode.type() != pugi::node_element || std::strcmp(rowNode.name(), rowName_.c_str()) != 0)
            continue;
        if (next >= rows_.size())
            mismatch();
        RowEntry &entry = rows_[next++];
        // A row without r takes the number after the previous row, so a row numbered 3 followed by
        // two rows without r gives 3, 4, 5.
        std::int32_t row = previousRow + 1;
        if (pugi::xml_attribute r = rowNode.attribute("r")) {
            long long value = r.as_llong(0);
            if (value < 1 || value > kMaxRows)
                broken(std::string("a row has the number '") + r.value() + "', outside 1 to 1048576");
            row = static_cast<std::int32_t>(value);
        }
        // Only rows without r can get here past the limit, by counting on from the last row.
        if (row > kMaxRows)
            broken("the worksheet has more than 1048576 rows");
        // A number equal to or below the previous one, duplicates included, marks the rows for
        // sorting.
        if (row <= previousRow)
            rowsSorted = false;
        previousRow = row;
        entry.row = row;
        const pugi::xml_attribute first = rowNode.first_attribute();
        // The row stays bare only when r is its one attribute.
        if (!first || first.next_attribute() || std::strcmp(first.name(), "r") != 0)
            entry.flags &= ~kBare;
        // The row's s counts as its format only with customFormat true. storedXf then uses it for
        // positions the row does not store.
        if (truthy(rowNode.attribute("customFormat"))) {
            entry.flags |= kRowFormat;
            entry.xf = rowNode.attribute("s").as_int(0);
        }

        std::uint32_t index = entry.firstCell;
        const std::uint32_t end = cellsEnd(next - 1);
        std::int32_t previousColumn = 0;
        bool cellsSorted = true;
        for (pugi::xml_node cell = rowNode.first_child(); cell; cell = cell.next_sibling()) {
            if (cell.type() != pugi::node_element || std::strcmp(cell.name(), cellName_.c_str()) != 0)
                continue;
            if (index >= end)
                mismatch();
            // As with rows, a cell without r takes the column after the previous cell, so three
            // cells without r are columns 1, 2 and 3.
            std::int32_t column = previousColumn + 1;
            if (pugi::xml_attribute r = cell.attribute("r")) {
                auto address = parseStoredAddress(r.value());
                if (!address)
                    broken(std::string("a cell has the address '") + r.value() + "', which is not an A1 address");
                // A cell's address must name the row it is stored in.
                if (address->first != row)
                    broken(std::string("cell ") + r.value() + " is stored in row " + std::to_string(row));
                column = address->second;
            }
            if (column > kMaxColumns)
                broken("row " + std::to_string(row) + " has more than 16384 columns");
            if (column <= previousColumn)
                cellsSorted = false;
            previousColumn = column;
            // Counts every cell whose style or shared-string index is out of range, but records
            // only the first by row then column, with up to 40 bytes of the offending text. The
            // count survives a replaced record and is then raised.
            auto outOfRange = [&](bool sharedString, std::string_view index) {
                if (outOfRange_.count == 0 ||
                    std::make_pair(row, column) < std::make_pair(outOfRange_.row, outOfRange_.column))
                    outOfRange_ = {outOfRange_.count, row, column, sharedString, std::string(index.substr(0, 40))};
                ++outOfRange_.count;
            };
            if (pugi::xml_attribute style = cell.attribute("s")) {
                long long styleIndex = 0;
                const std::string_view text = style.value();
                auto parsed = std::from_chars(text.data(), text.data() + text.size(), styleIndex);
                // With 10 formats, s="9" passes while s="10", s="-1" and s="x" are counted. s="0"
                // always passes, even with no formats.
                if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || styleIndex < 0 ||
                    (styleIndex > 0 && static_cast<unsigned long long>(styleIndex) >= cellFormats))
                    outOfRange(false, style.value());
            }
            // Only a t="s" cell that has a <v> is checked, through sharedString.
            if (std::strcmp(cell.attribute("t").value(), "s") == 0 && cell.child(valueName_.c_str()) &&
                !sharedString(cell.child_value(valueName_.c_str())))
                outOfRange(true, cell.child_value(valueName_.c_str()));
            // A formula with neither a cached <v> nor an inline string has no value to read. Such
            // cells are counted, and the first by position is kept.
            if (cell.child(formulaName.c_str()) && !cell.child(valueName_.c_str()) &&
                !cell.child(inlineName_.c_str())) {
                if (uncalculated_ == 0 || std::make_pair(row, column) < firstUncalculated_)
                    firstUncalculated_ = {row, column};
                ++uncalculated_;
            }
            // The column fits in 16 bits because it is at most kMaxColumns. An s that does not
            // parse reads as xf 0 and was already counted above.
            cells_[index].column = static_cast<std::uint16_t>(column);
            cells_[index].xf = cell.attribute("s").as_int(0);
            ++index;
        }
        if (index != end)
            mismatch();
        // The sort is stable, so two cells of one column keep their text order and lookups find
        // the first.
        if (!cellsSorted)
            std::stable_sort(cells_.begin() + entry.firstCell, cells_.begin() + end,
                             [](const CellEntry &a, const CellEntry &b) { return a.column < b.column; });
    }
    // Every row the scanner saw in this stretch must have been parsed.
    if (next != rows_.size())
        mismatch();
}

std::optional<std::u16string_view> Worksheet::sharedString(std::string_view text) const
{
    // Only a whole unsigned decimal number is an index: "", "-1" or "3 " give nothing. Any other
    // index goes to strings_.at.
    unsigned long long index = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), index);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return strings_.at(index);
}

void Worksheet::broken(const std::string &reason) const
{
    // Every sheet error is a BrokenPart error with the package path and part name, so this never
    // returns.
    throw XlsxError(XlsxErrorKind::BrokenPart, package_.path(), partName_, reason);
}

void Worksheet::malformed(const std::string &what, std::size_t at) const
{
    // at is a byte offset into the part's text.
    broken("the XML is malformed (" + what + " at byte " + std::to_string(at) + ")");
}

// Binary search for the first entry of the row, which needs rows_ sorted by number; indexCells and
// addCells keep that order. Removed entries of the same number are passed over, so a row removed
// and added again is found. rows_.size() means no such row.
std::size_t Worksheet::findRowIndex(std::int32_t row) const
{
    auto found = std::lower_bound(rows_.begin(), rows_.end(), row,
                                  [](const RowEntry &entry, std::int32_t value) { return entry.row < value; });
    while (found != rows_.end() && found->row == row && (found->flags & kRemoved))
        ++found;
    return found != rows_.end() && found->row == row ? static_cast<std::size_t>(found - rows_.begin()) : rows_.size();
}

// A Cell holds the index into cells_ and the index of its row. An empty Cell means nothing live is
// stored at that position. Removed cells of the same column are skipped as for rows.
Worksheet::Cell Worksheet::findCell(std::int32_t row, std::int32_t column) const
{
    const std::size_t rowIndex = findRowIndex(row);
    if (rowIndex == rows_.size())
        return {};
    const auto end = cells_.begin() + cellsEnd(rowIndex);
    auto found = std::lower_bound(cells_.begin() + rows_[rowIndex].firstCell, end, column,
                                  [](const CellEntry &cell, std::int32_t value) { return cell.column < value; });
    while (found != end && found->column == column && (found->flags & kRemoved))
        ++found;
    if (found == end || found->column != column)
        return {};
    return Cell(static_cast<std::uint32_t>(found - cells_.begin()), static_cast<std::uint32_t>(rowIndex));
}

// Visits the live stored cells in the rectangle in row order, then column order, finding each
// row's first column by binary search. Pending changes are not visited, and two stored rows with
// one number are visited one after the other.
void Worksheet::forEachStoredCell(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t lastRow,
                                  std::int32_t lastColumn,
                                  const std::function<void(std::int32_t, std::int32_t, Cell)> &visit) const
{
    auto row = std::lower_bound(rows_.begin(), rows_.end(), firstRow,
                                [](const RowEntry &entry, std::int32_t value) { return entry.row < value; });
    for (; row != rows_.end() && row->row <= lastRow; ++row) {
        if (row->flags & kRemoved)
            continue;
        const auto rowIndex = static_cast<std::uint32_t>(row - rows_.begin());
        const auto end = cells_.begin() + cellsEnd(rowIndex);
        auto cell = std::lower_bound(cells_.begin() + row->firstCell, end, firstColumn,
                                     [](const CellEntry &entry, std::int32_t value) { return entry.column < value; });
        std::int32_t previous = 0;
        for (; cell != end && cell->column <= lastColumn; ++cell) {
            if (cell->column == previous || (cell->flags & kRemoved))
                continue; // a column stored twice counts once
            previous = cell->column;
            visit(row->row, cell->column, Cell(static_cast<std::uint32_t>(cell - cells_.begin()), rowIndex));
        }
    }
}

// The last row and the last column are found separately: cells at B9 and H2 give (9, 8). Rows
// without live cells add nothing, and an empty sheet gives (0, 0).
std::pair<std::int32_t, std::int32_t> Worksheet::extent() const
{
    std::int32_t lastRow = 0, lastColumn = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (rows_[r].flags & kRemoved)
            continue;
        for (std::uint32_t c = rows_[r].firstCell, end = cellsEnd(r); c < end; ++c) {
            if (cells_[c].flags & kRemoved)
                continue;
            lastRow = std::max(lastRow, rows_[r].row);
            lastColumn = std::max<std::int32_t>(lastColumn, cells_[c].column);
        }
    }
    // Pending changes count too, since applying them can add cells.
    pending_.forEach([&](const PendingChanges::Entry &entry) {
        lastRow = std::max(lastRow, entry.row());
        lastColumn = std::max(lastColumn, entry.column());
    });
    return {lastRow, lastColumn};
}

// Parses the row asked for, plus the rows that follow it in the text, and maps each stored cell to
// its node in parsedCells_, indexed from parsedFirstCell_. Only the latest parse is kept, and a
// read outside it replaces it.
void Worksheet::parseRowsFrom(std::size_t rowIndex) const
{
    // The row and the rows after it while they follow it in the text, up to a stretch of text.
    const std::size_t begin = rows_[rowIndex].offset;
    std::size_t end = begin + rows_[rowIndex].length, last = rowIndex;
    while (textOrdered_ && last + 1 < rows_.size()) {
        const RowEntry &next = rows_[last + 1];
        // Stops at an added row, which has no text, at a row that does not follow in the text, and
        // before the run passes kReadStretchBytes from begin. The row asked for is always taken,
        // however long.
        if ((next.flags & kAdded) || next.offset < end || next.offset + next.length - begin > kReadStretchBytes)
            break;
        end = next.offset + next.length;
        ++last;
    }
    parsedText_.assign(text_, begin, end - begin);
    parsed_.load_buffer_inplace(parsedText_.data(), parsedText_.size(), kFragmentOptions, pugi::encoding_utf8);
    parsedFirstCell_ = rows_[rowIndex].firstCell;
    // Slots run from the first cell of the asked row to the last cell of the last row taken. Added
    // cells get no node, and their slots stay empty.
    parsedCells_.assign(cellsEnd(last) - parsedFirstCell_, pugi::xml_node());

    // Each row's cell elements in the order of the text, matched with its stored cells in the order of their
    // offsets.
    std::vector<std::uint32_t> order;
    std::size_t index = rowIndex;
    for (pugi::xml_node rowNode = parsed_.first_child(); rowNode && index <= last; rowNode = rowNode.next_sibling()) {
        if (rowNode.type() != pugi::node_element || std::strcmp(rowNode.name(), rowName_.c_str()) != 0)
            continue;
        order.clear();
        // cells_ keeps a row's cells in column order, while the text may hold another order.
        // Sorting the entries by offset lines them up with the elements, so a row written as C1
        // then A1 maps its first element to the C1 entry.
        for (std::uint32_t c = rows_[index].firstCell, cellEnd = cellsEnd(index); c < cellEnd; ++c)
            if (!(cells_[c].flags & kAdded))
                order.push_back(c);
        if (!std::is_sorted(order.begin(), order.end(),
                            [this](std::uint32_t a, std::uint32_t b) { return cells_[a].offset < cells_[b].offset; }))
            std::sort(order.begin(), order.end(),
                      [this](std::uint32_t a, std::uint32_t b) { return cells_[a].offset < cells_[b].offset; });
        std::size_t next = 0;
        for (pugi::xml_node cell = rowNode.first_child(); cell && next < order.size(); cell = cell.next_sibling())
            if (cell.type() == pugi::node_element && std::strcmp(cell.name(), cellName_.c_str()) == 0)
                parsedCells_[order[next++] - parsedFirstCell_] = cell;
        ++index;
    }
}

pugi::xml_node Worksheet::cellNode(Cell cell) const
{
    // A cell outside the parsed window, or one without a node there, makes a new window start at
    // the cell's row.
    if (cell.index_ < parsedFirstCell_ || cell.index_ - parsedFirstCell_ >= parsedCells_.size() ||
        !parsedCells_[cell.index_ - parsedFirstCell_])
        parseRowsFrom(cell.row_);
    return parsedCells_[cell.index_ - parsedFirstCell_];
}

CellValue Worksheet::value(Cell stored) const
{
    // An empty or added cell has no stored value. The plain form is read straight from the text,
    // so only other cells need a parse.
    if (!stored || (cells_[stored.index_].flags & kAdded))
        return {};
    const CellEntry &entry = cells_[stored.index_];
    if (const auto plain = plainCell(std::string_view(text_).substr(entry.offset, entry.length), valueName_))
        return typedValue(plain->type, plain->value, plain->hasValue);
    const pugi::xml_node cell = cellNode(stored);
    const std::string_view type = cell.attribute("t").value();
    // An inline string keeps its text under <is>, read by stringItemText.
    if (type == "inlineStr") {
        CellValue result;
        result.kind = ValueKind::Text;
        result.text = stringItemText(cell.child(inlineName_.c_str()));
        return result;
    }
    const pugi::xml_node valueNode = cell.child(valueName_.c_str());
    return typedValue(type, valueNode.child_value(), static_cast<bool>(valueNode));
}

// Dispatches on t: "s" is a shared string, "str" is text, "b" a boolean, "e" error text, "d" an
// ISO date turned into a serial, and anything else a number. Without <v>, the value is empty
// whatever the type.
CellValue Worksheet::typedValue(std::string_view type, std::string_view text, bool hasValue) const
{
    CellValue result;
    if (!hasValue)
        return result;
    std::string_view view = text;
    if (type == "s") {
        result.kind = ValueKind::Text;
        if (const std::optional<std::u16string_view> shared = sharedString(view))
            result.text = *shared; // an index beyond the table reads as empty text
    } else if (type == "str") {
        result.kind = ValueKind::Text;
        appendSpreadsheetText(result.text, view);
    } else if (type == "b") {
        result.kind = ValueKind::Boolean;
        // Only "1" or "true" is true; "0", "false" and anything else read as false.
        result.number = (view == "1" || view == "true") ? 1 : 0;
    } else if (type == "e") {
        result.kind = ValueKind::Error;
        result.text = utf8ToUtf16(view);
    } else if (type == "d") {
        auto serial = isoSerial(view, date1904_);
        if (!serial)
            broken("a date cell holds '" + std::string(view) + "', which is not an ISO 8601 date");
        result.kind = ValueKind::Number;
        result.number = *serial;
    } else {
        // XML white space is dropped at both ends, and one leading '+' is allowed because
        // from_chars refuses it, so " +1.5\n" reads 1.5. Only white space gives an empty value,
        // and anything left over refuses the sheet.
        while (!view.empty() &&
               (view.front() == ' ' || view.front() == '\t' || view.front() == '\n' || view.front() == '\r'))
            view.remove_prefix(1);
        while (!view.empty() &&
               (view.back() == ' ' || view.back() == '\t' || view.back() == '\n' || view.back() == '\r'))
            view.remove_suffix(1);
        if (view.empty())
            return result;
        if (view.front() == '+')
            view.remove_prefix(1);
        double number = 0;
        auto parsed = std::from_chars(view.data(), view.data() + view.size(), number);
        if (parsed.ec != std::errc() || parsed.ptr != view.data() + view.size())
            broken("a number cell holds '" + std::string(text) + "', which is not a number");
        result.kind = ValueKind::Number;
        result.number = number;
    }
    return result;
}

// Resolves the format a position shows: the cell's own, else its row's when the row has
// customFormat, else the first <col> range holding the column, else 0. With no cell at C5, row 5
// without customFormat and a range for columns 2 to 4 with style 7, the result is 7.
int Worksheet::storedXf(std::int32_t row, std::int32_t column, Cell cell) const
{
    if (cell)
        return cells_[cell.index_].xf;
    if (const std::size_t rowIndex = findRowIndex(row); rowIndex < rows_.size())
        if (rows_[rowIndex].flags & kRowFormat)
            return rows_[rowIndex].xf;
    for (const auto &format : columnFormats_)
        if (column >= format.first && column <= format.last)
            return format.xf;
    return 0;
}

const FormatChange *Worksheet::pendingChange(std::int32_t row, std::int32_t column) const
{
    // Gives nothing when no change is queued for that position.
    const PendingChanges::Entry *entry = pending_.find(row, column);
    return entry ? &pending_.change(entry->change) : nullptr;
}

std::optional<int> Worksheet::pendingBaseXf(std::int32_t row, std::int32_t column) const
{
    const PendingChanges::Entry *entry = pending_.find(row, column);
    return entry ? std::optional<int>(entry->baseXf) : std::nullopt;
}

void Worksheet::setXf(std::uint32_t cellIndex, int xf)
{
    // Only a real change is marked, so serialize leaves untouched cells byte for byte as they
    // were.
    CellEntry &cell = cells_[cellIndex];
    if (cell.xf == xf)
        return;
    cell.xf = xf;
    cell.flags |= kXfChanged;
    dirty_ = true;
}

// added must be sorted by row, then column, and must name positions without a live stored cell,
// because the merge relies on both. New entries have no text (offset and length 0) and carry
// kAdded. Indices shift, so the parsed window is dropped.
void Worksheet::addCells(const std::vector<NewCell> &added)
{
    // One pass that copies the tables with the new cells and rows in their places: a new cell goes before the
    // stored cells of its row from its column on, a new row before the stored rows from its number on.
    std::vector<RowEntry> rows;
    std::vector<CellEntry> cells;
    rows.reserve(rows_.size() + added.size());
    cells.reserve(cells_.size() + added.size());
    std::size_t next = 0;
    auto addCell = [&]() {
        cells.push_back(CellEntry{0, 0, added[next].xf, static_cast<std::uint16_t>(added[next].column), kAdded});
        ++next;
    };
    auto addRow = [&]() {
        const std::int32_t row = added[next].row;
        rows.push_back(RowEntry{0, 0, static_cast<std::uint32_t>(cells.size()), row, 0, kAdded | kBare});
        while (next < added.size() && added[next].row == row)
            addCell();
    };
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const RowEntry &old = rows_[r];
        // A new row goes before old when its number is lower, or equal while every stored row of
        // that number is removed, so its cells land in a row that will be written.
        while (next < added.size() &&
               (added[next].row < old.row || (added[next].row == old.row && findRowIndex(old.row) == rows_.size())))
            addRow();
        rows.push_back(old);
        rows.back().firstCell = static_cast<std::uint32_t>(cells.size());
        const std::uint32_t end = cellsEnd(r);
        // Of several stored rows with one number, only the one findRowIndex gives takes the new
        // cells.
        const bool gains = next < added.size() && added[next].row == old.row && findRowIndex(old.row) == r;
        for (std::uint32_t c = old.firstCell; c < end; ++c) {
            // With stored B and D and a new C, C goes in before D.
            while (gains && next < added.size() && added[next].row == old.row && added[next].column <= cells_[c].column)
                addCell();
            cells.push_back(cells_[c]);
        }
        // New cells past the row's last stored column go at the end of the row.
        while (gains && next < added.size() && added[next].row == old.row)
            addCell();
    }
    // Rows numbered after every stored row go at the end.
    while (next < added.size())
        addRow();
    rows_.swap(rows);
    cells_.swap(cells);
    parsedCells_.clear();
    parsedFirstCell_ = 0;
    dirty_ = true;
}

// Turns the queued changes into cell formats. Existing cells get the new xf, and missing cells are
// added in a single addCells call. Nothing happens when no change is queued.
void Worksheet::applyChanges(Styles &styles)
{
    if (pending_.empty())
        return;
    // The cell format of each distinct change on each base format, made before any cell changes.
    std::unordered_map<std::uint64_t, int> formats;
    auto formatKey = [](const PendingChanges::Entry &entry) {
        // The change index goes in the high 32 bits and the base format in the low ones, so change
        // 2 on format 5 keys as 2 << 32 | 5, and each pair calls cellFormatFor once.
        return static_cast<std::uint64_t>(entry.change) << 32 | static_cast<std::uint32_t>(entry.baseXf);
    };
    pending_.forEach([&](const PendingChanges::Entry &entry) {
        auto [found, fresh] = formats.try_emplace(formatKey(entry), 0);
        if (fresh)
            found->second = styles.cellFormatFor(entry.baseXf, pending_.change(entry.change));
    });
    std::vector<NewCell> added;
    // takeSorted supplies the entries, and added keeps their order for addCells.
    for (const PendingChanges::Entry &entry : pending_.takeSorted()) {
        const int xf = formats.at(formatKey(entry));
        if (const Cell cell = findCell(entry.row(), entry.column()))
            setXf(cell.index_, xf);
        else if (xf != entry.baseXf)
            added.push_back({entry.row(), entry.column(), xf});
    }
    if (!added.empty())
        addCells(added);
    // The queue is emptied once every change is written to cells.
    pending_.clear();
}

void Worksheet::setCellFormat(std::int32_t row, std::int32_t column, int xf)
{
    // Applies at once, bypassing the queue. A missing cell is added even for xf 0, and it is then
    // written with its address only.
    if (const Cell cell = findCell(row, column))
        setXf(cell.index_, xf);
    else
        addCells({{row, column, xf}});
}

bool Worksheet::removeBareCell(std::int32_t row, std::int32_t column)
{
    // Removes a cell only when it holds nothing but r and s: no other attribute and no child. An
    // added cell always qualifies. Gives false when nothing is stored there or the cell holds
    // more.
    const Cell cell = findCell(row, column);
    if (!cell)
        return false;
    CellEntry &entry = cells_[cell.index_];
    if (!(entry.flags & kAdded)) {
        const pugi::xml_node node = cellNode(cell);
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute())
            if (std::strcmp(attribute.name(), "r") != 0 && std::strcmp(attribute.name(), "s") != 0)
                return false;
        if (node.first_child())
            return false;
    }
    entry.flags |= kRemoved;
    RowEntry &rowEntry = rows_[cell.row_];
    bool empty = true;
    // The row goes too once all its cells are removed, but only if it is bare, so no other row
    // content is lost.
    for (std::uint32_t c = rowEntry.firstCell, end = cellsEnd(cell.row_); c < end && empty; ++c)
        empty = (cells_[c].flags & kRemoved) != 0;
    if (empty && (rowEntry.flags & kBare))
        rowEntry.flags |= kRemoved;
    dirty_ = true;
    return true;
}

void Worksheet::appendNewCell(std::string &out, std::int32_t row, std::int32_t column, int xf) const
{
    // Writes a self-closing cell with the sheet's prefix and an r from cellAddress, plus s only
    // for a nonzero xf.
    out += '<';
    out += cellName_;
    out += " r=\"";
    out += cellAddress(row, column);
    out += '"';
    if (xf != 0) {
        out += " s=\"";
        out += std::to_string(xf);
        out += '"';
    }
    out += "/>";
}

void Worksheet::appendRow(std::string &out, std::size_t rowIndex) const
{
    // Writes an added row from scratch with r only and its live cells. A removed row writes
    // nothing.
    const RowEntry &row = rows_[rowIndex];
    if (row.flags & kRemoved)
        return;
    out += '<';
    out += rowName_;
    out += " r=\"";
    out += std::to_string(row.row);
    out += "\">";
    for (std::uint32_t c = row.firstCell, end = cellsEnd(rowIndex); c < end; ++c)
        if (!(cells_[c].flags & kRemoved))
            appendNewCell(out, row.row, cells_[c].column, cells_[c].xf);
    out += "</";
    out += rowName_;
    out += '>';
}

void Worksheet::appendStoredRow(std::string &out, std::size_t rowIndex, std::size_t &copied) const
{
    // copied is the cursor into text_ shared with serialize; everything before it is already
    // written. The text up to each change is copied, the change is written, and the cursor skips
    // the bytes the change replaces.
    auto copyTo = [&](std::size_t at) {
        out.append(text_, copied, at - copied);
        copied = at;
    };
    const RowEntry &row = rows_[rowIndex];
    const std::size_t rowEnd = row.offset + row.length;
    if (row.flags & kRemoved) {
        // A removed row's bytes are skipped.
        copyTo(row.offset);
        copied = rowEnd;
        return;
    }
    const std::uint32_t first = row.firstCell, end = cellsEnd(rowIndex);
    // A cell added and taken out again leaves nothing to write.
    bool changed = false;
    for (std::uint32_t c = first; c < end && !changed; ++c) {
        const std::uint32_t flags = cells_[c].flags;
        // An added cell is a change unless it was removed again. A stored cell is a change when
        // removed or given a new format.
        changed = (flags & kAdded) ? !(flags & kRemoved) : (flags & (kRemoved | kXfChanged)) != 0;
    }
    // An unchanged row writes nothing and leaves copied alone, so its text goes out with the next
    // copy.
    if (!changed)
        return;
    auto appendAdded = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t c = from; c < to; ++c)
            if (!(cells_[c].flags & kRemoved))
                appendNewCell(out, row.row, cells_[c].column, cells_[c].xf);
    };
    // Only a self-closing row ends in "/>", and such a row stores no cells. So `<row r="4"/>`
    // becomes `<row r="4">`, its new cells, then `</row>`, with its attributes kept.
    if (text_[rowEnd - 2] == '/') {
        // <row .../>: opened for its new cells.
        copyTo(rowEnd - 2);
        out += '>';
        appendAdded(first, end);
        out += "</";
        out += rowName_;
        out += '>';
        copied = rowEnd;
        return;
    }
    // The stored cells in the order of the text; new cells go before the first stored cell after them in column
    // order, and after the last cell of the row when there is none.
    std::vector<std::uint32_t> order;
    for (std::uint32_t c = first; c < end; ++c)
        if (!(cells_[c].flags & kAdded))
            order.push_back(c);
    // Sorting by offset keeps copyTo moving forward through the row.
    std::sort(order.begin(), order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return cells_[a].offset < cells_[b].offset; });
    for (std::uint32_t c : order) {
        const CellEntry &cell = cells_[c];
        // The added cells just before c in column order are written right in front of c's text.
        std::uint32_t runBegin = c;
        while (runBegin > first && (cells_[runBegin - 1].flags & kAdded))
            --runBegin;
        if (runBegin < c) {
            copyTo(cell.offset);
            appendAdded(runBegin, c);
        }
        if (cell.flags & kRemoved) {
            // A removed cell's bytes are skipped.
            copyTo(cell.offset);
            copied = cell.offset + cell.length;
        } else if (cell.flags & kXfChanged) {
            copyTo(cell.offset);
            XmlScanner scan(text_, cell.offset, cell.offset + cell.length);
            // Only the start tag is rewritten. The cell's content and end tag go out unchanged
            // with the next copy.
            const std::size_t tagEnd = scan.next().end;
            appendStartTagWithFormat(out, std::string_view(text_).substr(cell.offset, tagEnd - cell.offset), cell.xf);
            copied = tagEnd;
        }
    }
    std::uint32_t runBegin = end;
    while (runBegin > first && (cells_[runBegin - 1].flags & kAdded))
        --runBegin;
    if (runBegin < end) {
        std::size_t anchor;
        if (!order.empty()) {
            // New cells after the last stored column follow the stored cell that ends last in the
            // text, or the row's start tag when the row stores no cell.
            anchor = cells_[order.back()].offset + cells_[order.back()].length;
        } else {
            XmlScanner scan(text_, row.offset, rowEnd);
            anchor = scan.next().end;
        }
        copyTo(anchor);
        appendAdded(runBegin, end);
    }
}

// Builds the new part text by copying text_ in order and splicing in the changes, so text no
// change touches is copied byte for byte. Added rows have no text and are placed relative to
// stored rows.
std::string Worksheet::serialize() const
{
    std::string out;
    // Reserves the text's size plus an eighth, for added rows and cells.
    out.reserve(text_.size() + text_.size() / 8 + 64);
    std::size_t copied = 0; // the text is written up to here
    auto copyTo = [&](std::size_t at) {
        out.append(text_, copied, at - copied);
        copied = at;
    };
    // The rows added before a stored row (in the order of rows) go right before it in the text; those after the
    // last stored row go at the end of the sheet data.
    auto appendAddedBefore = [&](std::size_t rowIndex) {
        std::size_t runBegin = rowIndex;
        while (runBegin > 0 && (rows_[runBegin - 1].flags & kAdded))
            --runBegin;
        for (std::size_t r = runBegin; r < rowIndex; ++r)
            appendRow(out, r);
    };
    std::vector<std::uint32_t> order;
    for (std::uint32_t r = 0; r < rows_.size(); ++r)
        if (!(rows_[r].flags & kAdded))
            order.push_back(r);
    // Rows sorted by number can lie out of order in the text. Walking them by offset keeps copyTo
    // moving forward.
    if (!textOrdered_)
        std::sort(order.begin(), order.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return rows_[a].offset < rows_[b].offset; });
    for (std::uint32_t r : order) {
        // With stored rows 2 and 9 and added rows 5 and 7, rows_ reads 2, 5, 7, 9, and rows 5 and
        // 7 are written right before the text of row 9.
        if (r > 0 && (rows_[r - 1].flags & kAdded)) {
            copyTo(rows_[r].offset);
            appendAddedBefore(r);
        }
        appendStoredRow(out, r, copied);
    }
    bool trailing = false;
    // Looks at the run of added rows after the last stored row; they need writing if any of them
    // is live.
    for (std::size_t r = rows_.size(); r > 0 && (rows_[r - 1].flags & kAdded) && !trailing; --r)
        trailing = !(rows_[r - 1].flags & kRemoved);
    if (trailing) {
        if (dataSelfClosing_) {
            // <sheetData/>: opened for its new rows.
            copyTo(dataTagEnd_ - 2);
            out += '>';
            appendAddedBefore(rows_.size());
            out += "</";
            out += dataName_;
            out += '>';
            copied = dataTagEnd_;
        } else {
            // Trailing rows go just before </sheetData>.
            copyTo(dataEnd_);
            appendAddedBefore(rows_.size());
        }
    }
    // The rest, from wherever the last change ended through the end of the part, is copied
    // unchanged.
    copyTo(text_.size());
    return out;
}

} // namespace veltrane::xlsx
