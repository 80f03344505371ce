// One worksheet part: its pugixml tree, an index of the stored rows and cells built once, and the format changes
// written to its cells until the next save.
#pragma once

#include "NumberFormat.h"
#include "Styles.h"
#include "XmlPart.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltrane::xlsx {

class Package;
class SharedStrings;

class Worksheet
{
public:
    // Parses the part and indexes its cells; throws XlsxError (broken part) for malformed XML or a cell address that
    // is not one. A cell whose style index lies beyond the cellFormats of the style sheet, or whose shared string
    // index lies beyond the table, is counted (outOfRangeIndexes) and reads with style 0 or as empty text.
    Worksheet(const Package &package, const std::string &partName, const SharedStrings &strings, bool date1904,
              std::size_t cellFormats);

    const XmlPart &part() const { return *part_; }
    XmlPart &part() { return *part_; }

    pugi::xml_node findCell(std::int32_t row, std::int32_t column) const;
    // Visits the stored cells of an area row by row, each row from left to right.
    void forEachStoredCell(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t lastRow,
                           std::int32_t lastColumn,
                           const std::function<void(std::int32_t, std::int32_t, pugi::xml_node)> &visit) const;
    // The last row and column that hold a cell (0, 0 for an empty sheet).
    std::pair<std::int32_t, std::int32_t> extent() const;

    // True when the sheet is protected without permission to format cells.
    bool formattingProtected() const { return formattingProtected_; }
    // Formula cells without a stored result, and the first of them in row order (row 0 when there is none).
    std::int64_t uncalculatedFormulas() const { return uncalculated_; }
    std::pair<std::int32_t, std::int32_t> firstUncalculatedFormula() const { return firstUncalculated_; }
    // Cells that point beyond the style sheet's cell formats or the shared strings, and the first of them in row
    // order.
    struct OutOfRange
    {
        std::int64_t count = 0;
        std::int32_t row = 0, column = 0;
        bool sharedString = false; // else a style index
        std::string index;         // as the cell gives it
    };
    const OutOfRange &outOfRangeIndexes() const { return outOfRange_; }

    CellValue value(pugi::xml_node cell) const;
    // The cell format of a cell as stored (nothing stored: its row's or column's format).
    int storedXf(std::int32_t row, std::int32_t column, pugi::xml_node cell) const;

    // The pending change of a cell, nullptr when it has none.
    const FormatChange *pendingChange(std::int32_t row, std::int32_t column) const;
    // The cell format a pending change is relative to, and the change itself, created on first use.
    std::pair<int, FormatChange &> changeFor(std::int32_t row, std::int32_t column, const Styles &styles);

    // The cell format a pending change is relative to; nothing when the cell has no pending change.
    std::optional<int> pendingBaseXf(std::int32_t row, std::int32_t column) const;
    // Gives a cell a cell format at once, storing the cell when it is not stored yet (the default format 0 as no
    // attribute, as writers leave it).
    void setCellFormat(std::int32_t row, std::int32_t column, int xf);
    // Takes out a stored cell that holds nothing but its address and cell format, and then its row when that holds
    // nothing but its number, as if neither had ever been stored; false (and nothing changed) for any other cell.
    bool removeBareCell(std::int32_t row, std::int32_t column);

    // Gives every changed cell its new cell format (creating cells that are not stored yet, in row and column
    // order) and forgets the changes. Marks the part dirty when a cell's format changed.
    void applyChanges(Styles &styles);
    bool hasChanges() const { return !pending_.empty(); }

private:
    struct RowEntry
    {
        std::int32_t row;
        pugi::xml_node node;
        std::vector<std::pair<std::int32_t, pugi::xml_node>> cells; // sorted by column
    };
    struct Pending
    {
        int baseXf;
        FormatChange change;
    };
    static std::uint64_t key(std::int32_t row, std::int32_t column)
    {
        return (static_cast<std::uint64_t>(row) << 16) | static_cast<std::uint64_t>(column);
    }
    const RowEntry *findRow(std::int32_t row) const;
    pugi::xml_node createCell(std::int32_t row, std::int32_t column);
    // The shared string a cell of type "s" points to; nullptr when its index is not one of the table.
    const std::u16string *sharedString(pugi::xml_node cell) const;
    [[noreturn]] void broken(const std::string &reason) const;

    const Package &package_;
    const SharedStrings &strings_;
    bool date1904_;
    std::unique_ptr<XmlPart> part_;
    pugi::xml_node sheetData_;
    std::string rowName_, cellName_, valueName_, inlineName_;
    std::vector<RowEntry> rows_; // sorted by row
    struct ColumnFormat
    {
        std::int32_t first, last;
        int xf;
    };
    std::vector<ColumnFormat> columnFormats_;
    std::unordered_map<std::uint64_t, Pending> pending_;
    bool formattingProtected_ = false;
    std::int64_t uncalculated_ = 0;
    std::pair<std::int32_t, std::int32_t> firstUncalculated_{0, 0};
    OutOfRange outOfRange_;
};

// The row and column of an A1 cell address as a worksheet stores it ("B7"); nothing for anything else.
std::optional<std::pair<std::int32_t, std::int32_t>> parseStoredAddress(std::string_view address);

} // namespace veltrane::xlsx
