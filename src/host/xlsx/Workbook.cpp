// Opening, reading, formatting and saving a workbook.
#include "Workbook.h"

#include "CellReference.h"
#include "ContentTypes.h"
#include "Relationships.h"
#include "Utf.h"
#include "XlsxError.h"
#include "XmlPart.h"
#include "host/Error.h"

#include <map>

namespace veltrane::xlsx {

namespace {

// A simple case fold for comparing sheet names: ASCII A-Z, Latin-1 capitals except U+00D7, Greek
// capitals except the unassigned U+03A2, and Cyrillic U+0410..U+042F move by 32; U+0400..U+040F
// move by 80 to their lower forms.
char16_t foldCase(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    // Latin Extended-A pairs a capital with the next code point: capitals are even below U+0139
    // and from U+014A to U+0177, odd from U+0139 to U+0148 and from U+0179. Example: U+0100 gives
    // U+0101, U+0139 gives U+013A; the excluded letters and U+0178 are returned unchanged.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        bool upperEven = (c < 0x139) || (c >= 0x14A && c < 0x178);
        if (upperEven && c % 2 == 0)
            return static_cast<char16_t>(c + 1);
        if (!upperEven && c != 0x178 && c % 2 == 1)
            return static_cast<char16_t>(c + 1);
    }
    return c;
}

// Only the exact values "1" and "true" count; an absent attribute has an empty value and reads as
// false.
bool truthy(pugi::xml_attribute attribute)
{
    std::string_view value = attribute.value();
    return value == "1" || value == "true";
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

// Builds e.g. "Sheet 'Chart1' is a chart sheet and has no cells"; for SheetKind::Other the kind
// text runs on without "and" ("is a sheet of a kind that has no cells").
std::string noCellsMessage(const SheetEntry &entry)
{
    const std::string kind = entry.kind == SheetKind::ChartSheet    ? "a chart sheet"
                             : entry.kind == SheetKind::DialogSheet ? "a dialog sheet"
                                                                    : "a sheet of a kind that";
    return "Sheet '" + utf16ToUtf8(entry.name) + "' is " + kind + (entry.kind == SheetKind::Other ? "" : " and") +
           " has no cells";
}

// Compares code unit by code unit after folding, so names of different lengths never match even
// where a fold would change the length.
bool sameSheetName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    return true;
}

// Checks run from the cheapest signs of a wrong file to the workbook part itself, so each
// rejection names the likeliest cause; worksheets are built last because they take the shared
// strings and the cell format count read before them.
Workbook::Workbook(const std::string &path, Package::Access access) : package_(std::make_unique<Package>(path, access))
{
    const Package &package = *package_;
    // A "mimetype" entry marks an OpenDocument package; one whose text does not mention
    // opendocument is let through to the checks below.
    if (package.has("mimetype")) {
        std::string mime = package.read("mimetype");
        if (mime.find("opendocument") != std::string::npos)
            throw XlsxError(XlsxErrorKind::UnsupportedFormat, path, "",
                            "it is an OpenDocument file (.ods); save it as an Excel Workbook (.xlsx) and list that "
                            "file instead");
    }
    ContentTypes types(package);
    Relationships packageRelationships(package, "");
    const Relationship *main = packageRelationships.firstOfType("officeDocument");
    if (!main)
        throw XlsxError(XlsxErrorKind::NotAPackage, path, "_rels/.rels",
                        "the package has no main document relationship, so it holds no workbook");
    std::string workbookPart = package.find(main->target);
    std::string contentType = types.of(main->target);
    // Tested before the missing-part check, so a binary workbook gets the message about its format
    // instead of one about a missing part.
    if (endsWith(main->target, ".bin") || contentType.find("sheet.binary") != std::string::npos)
        throw XlsxError(XlsxErrorKind::UnsupportedFormat, path, "",
                        "it is an Excel Binary Workbook (.xlsb); save it as an Excel Workbook (.xlsx) in the "
                        "spreadsheet application and list that file instead");
    if (contentType.find("wordprocessingml") != std::string::npos)
        throw XlsxError(XlsxErrorKind::NotAPackage, path, "", "it is a word-processing document, not a workbook");
    if (contentType.find("presentationml") != std::string::npos)
        throw XlsxError(XlsxErrorKind::NotAPackage, path, "", "it is a presentation, not a workbook");
    // An empty result from package.find means the part the relationship targets is not in the
    // package.
    if (workbookPart.empty())
        throw XlsxError(XlsxErrorKind::NotAPackage, path, main->target,
                        "the main document part the package points to is missing");

    workbookPart_ = workbookPart;
    XmlPart workbook(package, workbookPart);
    if (localName(workbook.root().name()) != "workbook")
        throw XlsxError(XlsxErrorKind::NotAPackage, path, workbookPart,
                        "the main document is not a workbook (its root element is <" +
                            std::string(workbook.root().name()) + ">)");
    Relationships relationships(package, workbookPart);

    pugi::xml_node root = workbook.root();
    date1904_ = truthy(childByLocalName(root, "workbookPr").attribute("date1904"));
    pugi::xml_node view = childByLocalName(childByLocalName(root, "bookViews"), "workbookView");
    // A missing activeTab reads as 0; the value is checked against the sheet count only after all
    // sheets are read.
    int active = view.attribute("activeTab").as_int(0);

    // Only <sheet> elements count, under any prefix; text, comments and other elements are
    // skipped.
    for (pugi::xml_node node = childByLocalName(root, "sheets").first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element || localName(node.name()) != "sheet")
            continue;
        SheetEntry entry;
        entry.name = utf8ToUtf16(node.attribute("name").value());
        std::string_view state = node.attribute("state").value();
        entry.hidden = state == "hidden" || state == "veryHidden";
        std::string id = attributeByLocalName(node, "id", true).value();
        const Relationship *relationship = relationships.byId(id);
        // An external target is reported like a missing relationship, since its part cannot be in
        // the package.
        if (!relationship || relationship->external)
            throw XlsxError(XlsxErrorKind::BrokenPart, path, workbookPart,
                            "sheet '" + utf16ToUtf8(entry.name) + "' points to relationship '" + id +
                                "', which does not exist");
        entry.partName = package.find(relationship->target);
        const std::string &type = relationship->type;
        // The kind comes from the relationship type's last segment; macro sheets are treated as
        // worksheets because they hold cells too.
        entry.kind = endsWith(type, "/worksheet")                                           ? SheetKind::Worksheet
                     : endsWith(type, "/xlMacrosheet") || endsWith(type, "/xlIntlMacrosheet") ? SheetKind::MacroSheet
                     : endsWith(type, "/chartsheet")                                        ? SheetKind::ChartSheet
                     : endsWith(type, "/dialogsheet")                                       ? SheetKind::DialogSheet
                                                                                            : SheetKind::Other;
        entry.worksheet = entry.kind == SheetKind::Worksheet || entry.kind == SheetKind::MacroSheet;
        // Only sheets with cells need their part; a chart or dialog sheet whose part is missing is
        // still listed.
        if (entry.worksheet && entry.partName.empty())
            throw XlsxError(XlsxErrorKind::BrokenPart, path, relationship->target,
                            "the part of sheet '" + utf16ToUtf8(entry.name) + "' is missing from the package");
        sheets_.push_back(std::move(entry));
    }
    if (sheets_.empty())
        throw XlsxError(XlsxErrorKind::BrokenPart, path, workbookPart, "the workbook lists no sheets");
    // Example: activeTab 5 in a workbook of three sheets makes the first sheet active.
    activeSheet_ = active >= 0 && active < static_cast<int>(sheets_.size()) ? active : 0;

    // Shared strings, theme and styles are each used only when the relationship exists and its
    // part is present; otherwise the theme or styles part name stays empty and Styles is built
    // without it.
    if (const Relationship *shared = relationships.firstOfType("sharedStrings"); shared && package.has(shared->target))
        strings_ = SharedStrings(package, shared->target);
    std::string themePart;
    if (const Relationship *theme = relationships.firstOfType("theme"); theme && package.has(theme->target))
        themePart = theme->target;
    std::string stylesPart;
    if (const Relationship *styles = relationships.firstOfType("styles"); styles && package.has(styles->target))
        stylesPart = styles->target;
    styles_ = std::make_unique<Styles>(package, stylesPart, themePart);

    for (auto &entry : sheets_)
        if (entry.worksheet)
            entry.cells = std::make_unique<Worksheet>(package, entry.partName, strings_, date1904_,
                                                      styles_->cellFormatCount());
}

// The first sheet whose name matches under foldCase, or -1 when none does.
int Workbook::findSheet(std::u16string_view name) const
{
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        if (sameSheetName(sheets_[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// The message counts sheets from 1: index 3 is reported as "sheet number 4".
Worksheet &Workbook::worksheet(int index)
{
    if (index < 0 || index >= sheetCount())
        throw Error(errnum::ApplicationDefined, "The workbook has no sheet number " + std::to_string(index + 1));
    SheetEntry &entry = sheets_[static_cast<std::size_t>(index)];
    if (!entry.cells)
        throw Error(errnum::ApplicationDefined, noCellsMessage(entry));
    return *entry.cells;
}

CellValue Workbook::value(int sheet, std::int32_t row, std::int32_t column)
{
    Worksheet &cells = worksheet(sheet);
    return cells.value(cells.findCell(row, column));
}

std::u16string Workbook::text(int sheet, std::int32_t row, std::int32_t column)
{
    return text(sheet, row, column, worksheet(sheet).findCell(row, column));
}

// No stored cell or an empty value gives empty text; otherwise the value is formatted by the
// number format code of the cell's (checked) format and the workbook's date system.
std::u16string Workbook::text(int sheet, std::int32_t row, std::int32_t column, Worksheet::Cell cell)
{
    if (!cell)
        return {};
    Worksheet &cells = worksheet(sheet);
    CellValue value = cells.value(cell);
    if (value.kind == ValueKind::Empty)
        return {};
    int xf = styles_->checkedXf(cells.storedXf(row, column, cell));
    return displayText(value, styles_->formatCode(xf), date1904_);
}

// A pending fill answers directly; a pending change without a fill falls through to the stored
// format, read without the change.
int Workbook::interiorColorIndex(int sheet, std::int32_t row, std::int32_t column)
{
    Worksheet &cells = worksheet(sheet);
    if (const FormatChange *change = cells.pendingChange(row, column))
        if (change->fill)
            return *change->fill;
    int xf = styles_->checkedXf(cells.storedXf(row, column, cells.findCell(row, column)));
    return styles_->interiorColorIndex(xf, nullptr);
}

// Only automation indexes 5..10 name an edge; any other index throws the application's Borders
// error.
Edge Workbook::edgeOf(int borderIndex) const
{
    auto edge = edgeOfBorderIndex(borderIndex);
    if (!edge)
        throw Error(errnum::ApplicationDefined, "Unable to get the Borders property of the Range class (border index " +
                                                    std::to_string(borderIndex) + ")");
    return *edge;
}

bool Workbook::formattingAllowed(int sheet)
{
    return !worksheet(sheet).formattingProtected();
}

// Counts are summed over every sheet with cells; the first location comes from the first such
// sheet in workbook order.
host::UncalculatedFormulas Workbook::uncalculatedFormulas() const
{
    host::UncalculatedFormulas found;
    for (const SheetEntry &entry : sheets_) {
        if (!entry.cells || entry.cells->uncalculatedFormulas() == 0)
            continue;
        if (found.count == 0) {
            const auto [row, column] = entry.cells->firstUncalculatedFormula();
            found.firstSheet = entry.name;
            found.firstCell = cellAddress(row, column);
        }
        found.count += entry.cells->uncalculatedFormulas();
    }
    return found;
}

// As with uncalculated formulas, the first sheet in order with any out-of-range index supplies the
// example, including which table it overruns and that table's size.
host::OutOfRangeIndexes Workbook::outOfRangeIndexes() const
{
    host::OutOfRangeIndexes found;
    for (const SheetEntry &entry : sheets_) {
        if (!entry.cells || entry.cells->outOfRangeIndexes().count == 0)
            continue;
        const Worksheet::OutOfRange &first = entry.cells->outOfRangeIndexes();
        if (found.count == 0) {
            found.firstSheet = entry.name;
            found.firstCell = cellAddress(first.row, first.column);
            found.firstTable = first.sharedString ? "shared string" : "style";
            found.firstIndex = first.index;
            found.firstTableSize = static_cast<std::int64_t>(first.sharedString ? strings_.size()
                                                                                : styles_->cellFormatCount());
        }
        found.count += first.count;
    }
    return found;
}

// Every setter passes through here, so protection and a missing style sheet are both refused
// before any change is written.
Worksheet &Workbook::formattable(int sheet)
{
    Worksheet &cells = worksheet(sheet);
    if (cells.formattingProtected())
        throw Error(errnum::ApplicationDefined, "Sheet '" + utf16ToUtf8(sheets_[static_cast<std::size_t>(sheet)].name) +
                                                    "' is protected against formatting cells");
    styles_->requireStyleSheet();
    return cells;
}

// writeChange receives a description of the write and a callback that applies it to the cell's
// change given its cell format; the interior ignores that format.
void Workbook::setInteriorColorIndex(int sheet, std::int32_t row, std::int32_t column, int colorIndex)
{
    formattable(sheet).writeChange(row, column, *styles_,
                                   {ChangeWrite::Property::Interior, Edge::Left, colorIndex},
                                   [&](FormatChange &change, int) { styles_->setInterior(change, colorIndex); });
}

void Workbook::setBorderLineStyle(int sheet, std::int32_t row, std::int32_t column, int borderIndex, int lineStyle)
{
    // The border index is checked first, so a bad index throws the Borders error even on a
    // protected sheet.
    const Edge edge = edgeOf(borderIndex);
    formattable(sheet).writeChange(row, column, *styles_, {ChangeWrite::Property::LineStyle, edge, lineStyle},
                                   [&](FormatChange &change, int xf) {
                                       styles_->setLineStyle(change, xf, edge, lineStyle);
                                   });
}

void Workbook::setBorderWeight(int sheet, std::int32_t row, std::int32_t column, int borderIndex, int weight)
{
    const Edge edge = edgeOf(borderIndex);
    formattable(sheet).writeChange(row, column, *styles_, {ChangeWrite::Property::Weight, edge, weight},
                                   [&](FormatChange &change, int xf) { styles_->setWeight(change, xf, edge, weight); });
}

void Workbook::setBorderColorIndex(int sheet, std::int32_t row, std::int32_t column, int borderIndex, int colorIndex)
{
    const Edge edge = edgeOf(borderIndex);
    formattable(sheet).writeChange(row, column, *styles_, {ChangeWrite::Property::BorderColor, edge, colorIndex},
                                   [&](FormatChange &change, int xf) {
                                       styles_->setBorderColor(change, xf, edge, colorIndex);
                                   });
}

// Unlike worksheet(), a bad sheet index or a sheet without cells gives an empty look instead of
// throwing; fill and the four outer edges include any pending change, the font colour does not.
host::CellLook Workbook::look(int sheet, std::int32_t row, std::int32_t column)
{
    host::CellLook look;
    if (sheet < 0 || sheet >= sheetCount() || !sheets_[static_cast<std::size_t>(sheet)].cells)
        return look;
    Worksheet &cells = worksheet(sheet);
    const Worksheet::Cell cell = cells.findCell(row, column);
    look.text = text(sheet, row, column, cell);
    int xf = styles_->checkedXf(cells.storedXf(row, column, cell));
    const FormatChange *change = cells.pendingChange(row, column);
    look.fillRgb = styles_->fillRgb(xf, change);
    look.fontRgb = styles_->fontRgb(xf);
    look.left = styles_->borderLook(xf, change, Edge::Left);
    look.top = styles_->borderLook(xf, change, Edge::Top);
    look.bottom = styles_->borderLook(xf, change, Edge::Bottom);
    look.right = styles_->borderLook(xf, change, Edge::Right);
    return look;
}

// Made on first use and dropped by save(), so the next call reads the record from the saved
// package.
MarksRecord &Workbook::record()
{
    if (!record_)
        record_ = std::make_unique<MarksRecord>(*package_, workbookPart_);
    return *record_;
}

// For each marked cell, gives the fill and border of its format before and after its pending
// change, and whether the cell is not yet stored; a missing sheet, no pending base format or an
// empty change yields nothing for that cell.
void Workbook::recordMarks(const host::WorkbookMarks &marks)
{
    record().addRun(marks, [this](const host::MarkedCell &cell) -> std::optional<MarksRecord::CellLooks> {
        const int sheet = findSheet(cell.sheet);
        if (sheet < 0 || !sheets_[static_cast<std::size_t>(sheet)].cells)
            return std::nullopt;
        Worksheet &cells = *sheets_[static_cast<std::size_t>(sheet)].cells;
        const std::optional<int> before = cells.pendingBaseXf(cell.row, cell.column);
        const FormatChange *change = cells.pendingChange(cell.row, cell.column);
        if (!before || !change || change->empty())
            return std::nullopt;
        // The after format is created in the style sheet here if it does not exist yet, so the
        // record can point at its elements.
        const int after = styles_->cellFormatFor(*before, *change);
        return MarksRecord::CellLooks{!cells.findCell(cell.row, cell.column), styles_->fillOf(*before),
                                      styles_->borderOf(*before), styles_->fillOf(after), styles_->borderOf(after)};
    }, [this](pugi::xml_node color) { return styles_->colorShown(color); });
}

// True while the style sheet, the record, or any sheet has pending changes or an edited part.
bool Workbook::modified() const
{
    if (styles_->dirty() || (record_ && record_->changed()))
        return true;
    for (const auto &entry : sheets_)
        if (entry.cells && (entry.cells->hasChanges() || entry.cells->dirty()))
            return true;
    return false;
}

// Pending changes are applied to the sheets first, because that can add cell formats and so make
// the style sheet dirty before it is checked.
PartEdits Workbook::changedParts()
{
    for (auto &entry : sheets_)
        if (entry.cells)
            entry.cells->applyChanges(*styles_);
    PartEdits edits = record_ ? record_->edits() : PartEdits{};
    if (styles_->dirty())
        edits.replacements[styles_->part()->name()] = styles_->part()->serialize();
    for (auto &entry : sheets_)
        if (entry.cells && entry.cells->dirty())
            edits.replacements[entry.cells->partName()] = entry.cells->serialize();
    return edits;
}

// A workbook with nothing changed is not written at all; after a save every part is marked clean.
void Workbook::save()
{
    const PartEdits edits = changedParts();
    if (edits.replacements.empty() && edits.removals.empty())
        return;
    package_->save(edits.replacements, edits.removals);
    styles_->markClean();
    for (auto &entry : sheets_)
        if (entry.cells)
            entry.cells->markClean();
    record_.reset(); // read again from the saved package when next asked for
}

// Pending changes are applied and written to the copy, but no part is marked clean and the record
// is kept.
void Workbook::saveCopyAs(const std::string &path)
{
    const PartEdits edits = changedParts();
    package_->saveCopy(path, edits.replacements, edits.removals);
}

} // namespace veltrane::xlsx
