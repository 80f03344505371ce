// Worksheet parts.
#include "Worksheet.h"

#include "CellReference.h"
#include "Package.h"
#include "SharedStrings.h"
#include "Utf.h"
#include "XlsxError.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace veltrane::xlsx {

namespace {

long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// An ISO 8601 date and time ("2021-08-31T12:30:00Z") as a serial date number.
std::optional<double> isoSerial(std::string_view text, bool date1904)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    auto number = [&](std::size_t at, std::size_t length, int &out) {
        if (at + length > text.size())
            return false;
        auto result = std::from_chars(text.data() + at, text.data() + at + length, out);
        return result.ec == std::errc() && result.ptr == text.data() + at + length;
    };
    bool hasDate = text.size() >= 10 && text[4] == '-' && text[7] == '-';
    std::size_t timeAt = 0;
    if (hasDate) {
        if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || month < 1 || month > 12 || day < 1 ||
            day > 31)
            return std::nullopt;
        timeAt = text.size() > 10 && text[10] == 'T' ? 11 : text.size();
    } else {
        year = date1904 ? 1904 : 1899;
        month = date1904 ? 1 : 12;
        day = date1904 ? 1 : 30;
    }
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
        return std::nullopt;
    }
    long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    double serial;
    if (date1904) {
        serial = static_cast<double>(days - daysFromCivil(1904, 1, 1));
    } else {
        serial = static_cast<double>(days - daysFromCivil(1899, 12, 30));
        if (serial < 61 && serial > 0)
            serial -= 1; // the 1900 system counts a 29 February 1900
    }
    return serial + (hour * 3600 + minute * 60 + second) / 86400.0;
}

bool truthy(pugi::xml_attribute attribute)
{
    std::string_view value = attribute.value();
    return value == "1" || value == "true";
}

} // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> parseStoredAddress(std::string_view address)
{
    std::size_t i = 0;
    std::int32_t column = 0;
    while (i < address.size() && i < 3) {
        char c = address[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + (c - 'A' + 1);
        ++i;
    }
    if (i == 0 || column > kMaxColumns || i == address.size())
        return std::nullopt;
    std::int32_t row = 0;
    auto result = std::from_chars(address.data() + i, address.data() + address.size(), row);
    if (result.ec != std::errc() || result.ptr != address.data() + address.size() || row < 1 || row > kMaxRows ||
        address[i] == '+' || address[i] == '-')
        return std::nullopt;
    return std::make_pair(row, column);
}

Worksheet::Worksheet(const Package &package, const std::string &partName, const SharedStrings &strings, bool date1904,
                     std::size_t cellFormats)
    : package_(package), strings_(strings), date1904_(date1904)
{
    part_ = std::make_unique<XmlPart>(package, partName);
    pugi::xml_node root = part_->root();
    const std::string_view rootName = localName(root.name());
    if (rootName != "worksheet" && rootName != "macrosheet")
        broken("the part is not a worksheet (its root element is <" + std::string(root.name()) + ">)");
    // A macro sheet's root is in the Excel namespace and its cells in the main one: the cells' prefix is that of
    // <sheetData>, and new rows and cells get it too.
    sheetData_ = childByLocalName(root, "sheetData");
    if (!sheetData_)
        broken("the worksheet has no <sheetData>");
    const std::string_view dataName = sheetData_.name();
    const std::string prefix(dataName.substr(0, dataName.size() - localName(sheetData_.name()).size()));
    rowName_ = prefix + "row";
    cellName_ = prefix + "c";
    valueName_ = prefix + "v";
    inlineName_ = prefix + "is";
    const std::string formulaName = prefix + "f";
    if (pugi::xml_node protection = root.child((prefix + "sheetProtection").c_str())) {
        // Formatting cells is forbidden on a protected sheet unless formatCells says it is allowed ("0").
        auto flag = [](pugi::xml_attribute attribute, bool missing) {
            std::string_view value = attribute.value();
            return attribute ? value == "1" || value == "true" : missing;
        };
        formattingProtected_ =
            flag(protection.attribute("sheet"), false) && flag(protection.attribute("formatCells"), true);
    }

    if (pugi::xml_node cols = root.child((prefix + "cols").c_str())) {
        for (pugi::xml_node col = cols.first_child(); col; col = col.next_sibling()) {
            if (col.type() != pugi::node_element || !col.attribute("style"))
                continue;
            columnFormats_.push_back(
                {col.attribute("min").as_int(0), col.attribute("max").as_int(0), col.attribute("style").as_int(0)});
        }
    }

    std::int32_t previousRow = 0;
    bool rowsSorted = true;
    for (pugi::xml_node rowNode = sheetData_.first_child(); rowNode; rowNode = rowNode.next_sibling()) {
        if (rowNode.type() != pugi::node_element || std::strcmp(rowNode.name(), rowName_.c_str()) != 0)
            continue;
        std::int32_t row = previousRow + 1;
        if (pugi::xml_attribute r = rowNode.attribute("r")) {
            long long value = r.as_llong(0);
            if (value < 1 || value > kMaxRows)
                broken(std::string("a row has the number '") + r.value() + "', outside 1 to 1048576");
            row = static_cast<std::int32_t>(value);
        }
        if (row > kMaxRows)
            broken("the worksheet has more than 1048576 rows");
        if (row <= previousRow)
            rowsSorted = false;
        previousRow = row;
        RowEntry entry{row, rowNode, {}};
        std::int32_t previousColumn = 0;
        bool cellsSorted = true;
        for (pugi::xml_node cell = rowNode.first_child(); cell; cell = cell.next_sibling()) {
            if (cell.type() != pugi::node_element || std::strcmp(cell.name(), cellName_.c_str()) != 0)
                continue;
            std::int32_t column = previousColumn + 1;
            if (pugi::xml_attribute r = cell.attribute("r")) {
                auto address = parseStoredAddress(r.value());
                if (!address)
                    broken(std::string("a cell has the address '") + r.value() + "', which is not an A1 address");
                if (address->first != row)
                    broken(std::string("cell ") + r.value() + " is stored in row " + std::to_string(row));
                column = address->second;
            }
            if (column > kMaxColumns)
                broken("row " + std::to_string(row) + " has more than 16384 columns");
            if (column <= previousColumn)
                cellsSorted = false;
            previousColumn = column;
            auto outOfRange = [&](bool sharedString, std::string_view index) {
                if (outOfRange_.count == 0 ||
                    std::make_pair(row, column) < std::make_pair(outOfRange_.row, outOfRange_.column))
                    outOfRange_ = {outOfRange_.count, row, column, sharedString, std::string(index.substr(0, 40))};
                ++outOfRange_.count;
            };
            if (pugi::xml_attribute style = cell.attribute("s")) {
                long long index = 0;
                const std::string_view text = style.value();
                auto result = std::from_chars(text.data(), text.data() + text.size(), index);
                if (result.ec != std::errc() || result.ptr != text.data() + text.size() || index < 0 ||
                    (index > 0 && static_cast<unsigned long long>(index) >= cellFormats))
                    outOfRange(false, style.value());
            }
            if (std::strcmp(cell.attribute("t").value(), "s") == 0 && cell.child(valueName_.c_str()) &&
                !sharedString(cell))
                outOfRange(true, cell.child_value(valueName_.c_str()));
            if (cell.child(formulaName.c_str()) && !cell.child(valueName_.c_str()) &&
                !cell.child(inlineName_.c_str())) {
                if (uncalculated_ == 0 || std::make_pair(row, column) < firstUncalculated_)
                    firstUncalculated_ = {row, column};
                ++uncalculated_;
            }
            entry.cells.emplace_back(column, cell);
        }
        if (!cellsSorted)
            std::stable_sort(entry.cells.begin(), entry.cells.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
        rows_.push_back(std::move(entry));
    }
    if (!rowsSorted)
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const RowEntry &a, const RowEntry &b) { return a.row < b.row; });
}

const std::u16string *Worksheet::sharedString(pugi::xml_node cell) const
{
    const std::string_view text = cell.child_value(valueName_.c_str());
    unsigned long long index = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), index);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return nullptr;
    return strings_.at(index);
}

void Worksheet::broken(const std::string &reason) const
{
    throw XlsxError(XlsxErrorKind::BrokenPart, package_.path(), part_->name(), reason);
}

const Worksheet::RowEntry *Worksheet::findRow(std::int32_t row) const
{
    auto found = std::lower_bound(rows_.begin(), rows_.end(), row,
                                  [](const RowEntry &entry, std::int32_t value) { return entry.row < value; });
    return found != rows_.end() && found->row == row ? &*found : nullptr;
}

pugi::xml_node Worksheet::findCell(std::int32_t row, std::int32_t column) const
{
    const RowEntry *entry = findRow(row);
    if (!entry)
        return {};
    auto found = std::lower_bound(entry->cells.begin(), entry->cells.end(), column,
                                  [](const auto &cell, std::int32_t value) { return cell.first < value; });
    return found != entry->cells.end() && found->first == column ? found->second : pugi::xml_node();
}

void Worksheet::forEachStoredCell(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t lastRow,
                                  std::int32_t lastColumn,
                                  const std::function<void(std::int32_t, std::int32_t, pugi::xml_node)> &visit) const
{
    auto row = std::lower_bound(rows_.begin(), rows_.end(), firstRow,
                                [](const RowEntry &entry, std::int32_t value) { return entry.row < value; });
    for (; row != rows_.end() && row->row <= lastRow; ++row) {
        auto cell = std::lower_bound(row->cells.begin(), row->cells.end(), firstColumn,
                                     [](const auto &entry, std::int32_t value) { return entry.first < value; });
        std::int32_t previous = 0;
        for (; cell != row->cells.end() && cell->first <= lastColumn; ++cell) {
            if (cell->first == previous)
                continue; // a column stored twice counts once
            previous = cell->first;
            visit(row->row, cell->first, cell->second);
        }
    }
}

std::pair<std::int32_t, std::int32_t> Worksheet::extent() const
{
    std::int32_t lastRow = 0, lastColumn = 0;
    for (const auto &row : rows_) {
        if (row.cells.empty())
            continue;
        lastRow = std::max(lastRow, row.row);
        lastColumn = std::max(lastColumn, row.cells.back().first);
    }
    for (const auto &[cellKey, pending] : pending_) {
        lastRow = std::max(lastRow, static_cast<std::int32_t>(cellKey >> 16));
        lastColumn = std::max(lastColumn, static_cast<std::int32_t>(cellKey & 0xFFFF));
    }
    return {lastRow, lastColumn};
}

CellValue Worksheet::value(pugi::xml_node cell) const
{
    CellValue result;
    if (!cell)
        return result;
    std::string_view type = cell.attribute("t").value();
    if (type == "inlineStr") {
        result.kind = ValueKind::Text;
        result.text = stringItemText(cell.child(inlineName_.c_str()));
        return result;
    }
    pugi::xml_node valueNode = cell.child(valueName_.c_str());
    if (!valueNode)
        return result;
    const char *text = valueNode.child_value();
    std::string_view view(text);
    if (type == "s") {
        result.kind = ValueKind::Text;
        if (const std::u16string *shared = sharedString(cell))
            result.text = *shared; // an index beyond the table reads as empty text
    } else if (type == "str") {
        result.kind = ValueKind::Text;
        appendSpreadsheetText(result.text, view);
    } else if (type == "b") {
        result.kind = ValueKind::Boolean;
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

int Worksheet::storedXf(std::int32_t row, std::int32_t column, pugi::xml_node cell) const
{
    if (cell)
        return cell.attribute("s").as_int(0);
    if (const RowEntry *entry = findRow(row))
        if (truthy(entry->node.attribute("customFormat")))
            return entry->node.attribute("s").as_int(0);
    for (const auto &format : columnFormats_)
        if (column >= format.first && column <= format.last)
            return format.xf;
    return 0;
}

const FormatChange *Worksheet::pendingChange(std::int32_t row, std::int32_t column) const
{
    if (pending_.empty())
        return nullptr;
    auto found = pending_.find(key(row, column));
    return found == pending_.end() ? nullptr : &found->second.change;
}

std::pair<int, FormatChange &> Worksheet::changeFor(std::int32_t row, std::int32_t column, const Styles &styles)
{
    auto found = pending_.find(key(row, column));
    if (found == pending_.end()) {
        int xf = styles.checkedXf(storedXf(row, column, findCell(row, column)));
        found = pending_.emplace(key(row, column), Pending{xf, {}}).first;
    }
    return {found->second.baseXf, found->second.change};
}

pugi::xml_node Worksheet::createCell(std::int32_t row, std::int32_t column)
{
    auto rowIt = std::lower_bound(rows_.begin(), rows_.end(), row,
                                  [](const RowEntry &entry, std::int32_t value) { return entry.row < value; });
    if (rowIt == rows_.end() || rowIt->row != row) {
        pugi::xml_node node = rowIt == rows_.end() ? sheetData_.append_child(rowName_.c_str())
                                                   : sheetData_.insert_child_before(rowName_.c_str(), rowIt->node);
        node.append_attribute("r").set_value(row);
        rowIt = rows_.insert(rowIt, RowEntry{row, node, {}});
    }
    auto cellIt = std::lower_bound(rowIt->cells.begin(), rowIt->cells.end(), column,
                                   [](const auto &entry, std::int32_t value) { return entry.first < value; });
    pugi::xml_node node = cellIt == rowIt->cells.end()
                              ? rowIt->node.append_child(cellName_.c_str())
                              : rowIt->node.insert_child_before(cellName_.c_str(), cellIt->second);
    node.append_attribute("r").set_value(cellAddress(row, column).c_str());
    rowIt->cells.insert(cellIt, {column, node});
    return node;
}

void Worksheet::applyChanges(Styles &styles)
{
    if (pending_.empty())
        return;
    std::vector<std::pair<std::uint64_t, Pending *>> ordered;
    ordered.reserve(pending_.size());
    for (auto &entry : pending_)
        ordered.emplace_back(entry.first, &entry.second);
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[cellKey, pending] : ordered) {
        auto row = static_cast<std::int32_t>(cellKey >> 16);
        auto column = static_cast<std::int32_t>(cellKey & 0xFFFF);
        int xf = styles.cellFormatFor(pending->baseXf, pending->change);
        if (!findCell(row, column) && xf == pending->baseXf)
            continue;
        setCellFormat(row, column, xf);
    }
    pending_.clear();
}

std::optional<int> Worksheet::pendingBaseXf(std::int32_t row, std::int32_t column) const
{
    auto found = pending_.find(key(row, column));
    if (found == pending_.end())
        return std::nullopt;
    return found->second.baseXf;
}

void Worksheet::setCellFormat(std::int32_t row, std::int32_t column, int xf)
{
    pugi::xml_node cell = findCell(row, column);
    if (cell && cell.attribute("s").as_int(0) == xf)
        return;
    if (!cell)
        cell = createCell(row, column);
    if (xf == 0) {
        cell.remove_attribute("s"); // the default cell format, as writers leave it
        part_->markDirty();
        return;
    }
    pugi::xml_attribute s = cell.attribute("s");
    if (!s) {
        // The style attribute goes after the address, where writers put it.
        pugi::xml_attribute r = cell.attribute("r");
        s = r ? cell.insert_attribute_after("s", r) : cell.prepend_attribute("s");
    }
    s.set_value(xf);
    part_->markDirty();
}

bool Worksheet::removeBareCell(std::int32_t row, std::int32_t column)
{
    auto rowIt = std::lower_bound(rows_.begin(), rows_.end(), row,
                                  [](const RowEntry &entry, std::int32_t value) { return entry.row < value; });
    if (rowIt == rows_.end() || rowIt->row != row)
        return false;
    auto cellIt = std::lower_bound(rowIt->cells.begin(), rowIt->cells.end(), column,
                                   [](const auto &entry, std::int32_t value) { return entry.first < value; });
    if (cellIt == rowIt->cells.end() || cellIt->first != column)
        return false;
    pugi::xml_node cell = cellIt->second;
    for (pugi::xml_attribute attribute = cell.first_attribute(); attribute; attribute = attribute.next_attribute())
        if (std::strcmp(attribute.name(), "r") != 0 && std::strcmp(attribute.name(), "s") != 0)
            return false;
    if (cell.first_child())
        return false;
    rowIt->node.remove_child(cell);
    rowIt->cells.erase(cellIt);
    const pugi::xml_node rowNode = rowIt->node;
    if (rowIt->cells.empty() && !rowNode.first_child() && rowNode.first_attribute() &&
        !rowNode.first_attribute().next_attribute() && std::strcmp(rowNode.first_attribute().name(), "r") == 0) {
        sheetData_.remove_child(rowNode);
        rows_.erase(rowIt);
    }
    part_->markDirty();
    return true;
}

} // namespace veltrane::xlsx
