// One worksheet part: its text as read, an index of its rows and cells by byte range built in one scan, and the
// format changes written to its cells until the next save. A cell's value is parsed from its text when it is read;
// a save writes the text again with only the changed cells, rows and the sheet data's tags rewritten.
#pragma once

#include "NumberFormat.h"
#include "PendingChanges.h"
#include "Styles.h"

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::xlsx {

class Package;
class SharedStrings;

class Worksheet
{
public:
    // A stored cell: its place in the sheet's cell table, false for a cell that is not stored. It stays valid until
    // a cell is added to the sheet (applyChanges, setCellFormat).
    class Cell
    {
    public:
        Cell() = default;
        explicit operator bool() const { return index_ != kNone; }

    private:
        friend class Worksheet;
        static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
        Cell(std::uint32_t index, std::uint32_t row) : index_(index), row_(row) {}
        std::uint32_t index_ = kNone, row_ = kNone; // into the cell and the row table
    };

    // Reads the part and indexes its cells; throws XlsxError (broken part) for malformed XML or a cell address that
    // is not one. A cell whose style index lies beyond the cellFormats of the style sheet, or whose shared string
    // index lies beyond the table, is counted (outOfRangeIndexes) and reads with style 0 or as empty text.
    Worksheet(const Package &package, const std::string &partName, const SharedStrings &strings, bool date1904,
              std::size_t cellFormats);
    Worksheet(const Worksheet &) = delete;
    Worksheet &operator=(const Worksheet &) = delete;

    const std::string &partName() const { return partName_; }
    // True when a cell's format, a stored cell or a row changed since the part was read or last marked clean.
    bool dirty() const { return dirty_; }
    void markClean() { dirty_ = false; }
    // The part's text with the changes: changed cells get their start tag rewritten, added cells and rows are
    // inserted in order, removed ones taken out; every other byte stays as it was read.
    std::string serialize() const;

    Cell findCell(std::int32_t row, std::int32_t column) const;
    // Visits the stored cells of an area row by row, each row from left to right; a column stored twice in a row
    // is visited once. The visit must not add cells.
    void forEachStoredCell(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t lastRow,
                           std::int32_t lastColumn,
                           const std::function<void(std::int32_t, std::int32_t, Cell)> &visit) const;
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

    // Reads the cell from its text; the rows parsed last are kept for the next cells (so reads are not safe from
    // several threads at once).
    CellValue value(Cell cell) const;
    // The cell format of a cell as stored (nothing stored: its row's or column's format).
    int storedXf(std::int32_t row, std::int32_t column, Cell cell) const;

    // The pending change of a cell, nullptr when it has none.
    const FormatChange *pendingChange(std::int32_t row, std::int32_t column) const;
    // The cell format a pending change is relative to; nothing when the cell has no pending change.
    std::optional<int> pendingBaseXf(std::int32_t row, std::int32_t column) const;
    // Applies one fill or border write to the pending change of a cell, made relative to the cell's format as
    // stored on its first write: apply(change, xf) changes a copy (see PendingChanges::write).
    template <typename Apply>
    void writeChange(std::int32_t row, std::int32_t column, const Styles &styles, const ChangeWrite &write,
                     Apply &&apply)
    {
        pending_.write(
            row, column, write, [&] { return styles.checkedXf(storedXf(row, column, findCell(row, column))); },
            std::forward<Apply>(apply));
    }

    // Gives a cell a cell format at once, storing the cell when it is not stored yet (the default format 0 as no
    // attribute, as writers leave it).
    void setCellFormat(std::int32_t row, std::int32_t column, int xf);
    // Takes out a stored cell that holds nothing but its address and cell format, and then its row when that holds
    // nothing but its number, as if neither had ever been stored; false (and nothing changed) for any other cell.
    bool removeBareCell(std::int32_t row, std::int32_t column);

    // Gives every changed cell its new cell format (storing cells that are not stored yet, in row and column
    // order) and forgets the changes. Marks the part dirty when a cell's format changed.
    void applyChanges(Styles &styles);
    bool hasChanges() const { return !pending_.empty(); }

private:
    // A <row> element: where it lies in the text (length 0 for a row added since) and where its cells begin in the
    // cell table; they end where the next row's begin.
    struct RowEntry
    {
        std::uint32_t offset = 0, length = 0;
        std::uint32_t firstCell = 0;
        std::int32_t row = 0;
        std::int32_t xf = 0; // the row's own cell format, when it has one (kRowFormat)
        std::uint32_t flags = 0;
    };
    // A <c> element: where it lies in the text (length 0 for a cell added since), and its cell format as it stands.
    struct CellEntry
    {
        std::uint32_t offset = 0, length = 0;
        std::int32_t xf = 0; // the s attribute as pugixml's as_int reads it
        std::uint16_t column = 0;
        std::uint16_t flags = 0;
    };
    static constexpr std::uint32_t kAdded = 1;      // not in the text
    static constexpr std::uint32_t kRemoved = 2;    // taken out, left out when written
    static constexpr std::uint32_t kXfChanged = 4;  // a cell whose start tag is written with its cell format
    static constexpr std::uint32_t kBare = 8;       // a row with its number only and nothing but cells in it
    static constexpr std::uint32_t kRowFormat = 16; // a row with a format of its own (customFormat)
    struct NewCell
    {
        std::int32_t row, column;
        int xf;
    };

    void indexCells(std::size_t contentBegin, std::size_t contentEnd, std::size_t cellFormats);
    // Checks a stretch of the sheet data with pugixml and reads the rows and cells the scan found in it from
    // rows_[firstRow] on.
    void readStretch(std::size_t begin, std::size_t end, std::size_t firstRow, std::size_t cellFormats,
                     std::int32_t &previousRow, bool &rowsSorted);
    std::uint32_t cellsEnd(std::size_t rowIndex) const
    {
        return rowIndex + 1 < rows_.size() ? rows_[rowIndex + 1].firstCell : static_cast<std::uint32_t>(cells_.size());
    }
    // The first row entry of that number that is not removed; rows_.size() when there is none.
    std::size_t findRowIndex(std::int32_t row) const;
    pugi::xml_node cellNode(Cell cell) const;
    void parseRowsFrom(std::size_t rowIndex) const;
    // Stores cells that are not stored yet (sorted by row and column).
    void addCells(const std::vector<NewCell> &added);
    void setXf(std::uint32_t cellIndex, int xf);
    void appendNewCell(std::string &out, std::int32_t row, std::int32_t column, int xf) const;
    void appendRow(std::string &out, std::size_t rowIndex) const;
    void appendStoredRow(std::string &out, std::size_t rowIndex, std::size_t &copied) const;
    // The value of a cell of type t with the text of its <v> (hasValue false: no <v>).
    CellValue typedValue(std::string_view type, std::string_view text, bool hasValue) const;
    // The shared string that the text of a cell of type "s" points to; nothing when it is not an index of the table.
    std::optional<std::u16string_view> sharedString(std::string_view text) const;
    [[noreturn]] void broken(const std::string &reason) const;
    [[noreturn]] void malformed(const std::string &what, std::size_t at) const;

    const Package &package_;
    const SharedStrings &strings_;
    bool date1904_;
    std::string partName_;
    std::string text_; // the part as read (as UTF-8)
    // The <sheetData> element: its start tag, and the end of its content (the start tag's end when it is empty).
    std::uint32_t dataTagBegin_ = 0, dataTagEnd_ = 0, dataEnd_ = 0;
    bool dataSelfClosing_ = false;
    std::string dataName_, rowName_, cellName_, valueName_, inlineName_;
    std::vector<RowEntry> rows_;   // sorted by row
    std::vector<CellEntry> cells_; // each row's sorted by column
    bool textOrdered_ = true;      // the stored rows lie in the text in the order of rows_
    struct ColumnFormat
    {
        std::int32_t first, last;
        int xf;
    };
    std::vector<ColumnFormat> columnFormats_;
    PendingChanges pending_;
    bool dirty_ = false;
    bool formattingProtected_ = false;
    std::int64_t uncalculated_ = 0;
    std::pair<std::int32_t, std::int32_t> firstUncalculated_{0, 0};
    OutOfRange outOfRange_;

    // The rows parsed last to read cells: their text, its tree, and the node of each of their cells from
    // parsedFirstCell_ on (null for a cell not in the text).
    mutable std::string parsedText_;
    mutable pugi::xml_document parsed_;
    mutable std::uint32_t parsedFirstCell_ = 0;
    mutable std::vector<pugi::xml_node> parsedCells_;
};

// The row and column of an A1 cell address as a worksheet stores it ("B7"); nothing for anything else.
std::optional<std::pair<std::int32_t, std::int32_t>> parseStoredAddress(std::string_view address);

} // namespace veltrane::xlsx
