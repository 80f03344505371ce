// A workbook file as the engine holds it: the package, its workbook part (sheets, date system, active sheet), the
// shared strings, the style sheet and the worksheets, with the cell reads and format writes the host needs.
#pragma once

#include "MarksRecord.h"
#include "NumberFormat.h"
#include "Package.h"
#include "SharedStrings.h"
#include "Styles.h"
#include "Worksheet.h"
#include "host/Host.h"

#include <memory>
#include <string>
#include <vector>

namespace veltrane::xlsx {

enum class SheetKind
{
    Worksheet,
    MacroSheet, // an Excel 4 macro sheet: cells like a worksheet's
    ChartSheet,
    DialogSheet,
    Other
};

struct SheetEntry
{
    std::u16string name;
    std::string partName;
    bool hidden = false;              // hidden or very hidden
    SheetKind kind = SheetKind::Worksheet;
    bool worksheet = true;            // a sheet of cells: a worksheet or a macro sheet
    std::unique_ptr<Worksheet> cells; // set for sheets of cells
};

// Why a range cannot lie on a sheet without cells ("Sheet 'Chart1' is a chart sheet and has no cells").
std::string noCellsMessage(const SheetEntry &entry);

class Workbook
{
public:
    // Opens and reads the whole workbook; throws XlsxError naming the file and the reason. Opened for a change,
    // the file is checked and claimed first (Package).
    explicit Workbook(const std::string &path, Package::Access access = Package::Access::Read);

    const std::string &path() const { return package_->path(); }
    int sheetCount() const { return static_cast<int>(sheets_.size()); }
    const SheetEntry &sheet(int index) const { return sheets_.at(static_cast<std::size_t>(index)); }
    int activeSheet() const { return activeSheet_; }
    bool date1904() const { return date1904_; }
    // The sheet with that name, compared without regard to case as the spreadsheet application does; -1 if none.
    int findSheet(std::u16string_view name) const;
    // The cells of a worksheet; throws Error (1004) for a chart sheet.
    Worksheet &worksheet(int index);

    CellValue value(int sheet, std::int32_t row, std::int32_t column);
    std::u16string text(int sheet, std::int32_t row, std::int32_t column);
    std::u16string text(int sheet, std::int32_t row, std::int32_t column, Worksheet::Cell cell);

    int interiorColorIndex(int sheet, std::int32_t row, std::int32_t column);
    void setInteriorColorIndex(int sheet, std::int32_t row, std::int32_t column, int colorIndex);
    void setBorderLineStyle(int sheet, std::int32_t row, std::int32_t column, int borderIndex, int lineStyle);
    void setBorderWeight(int sheet, std::int32_t row, std::int32_t column, int borderIndex, int weight);
    void setBorderColorIndex(int sheet, std::int32_t row, std::int32_t column, int borderIndex, int colorIndex);
    host::CellLook look(int sheet, std::int32_t row, std::int32_t column);

    // False when the sheet is protected without permission to format cells; format writes to it are refused.
    bool formattingAllowed(int sheet);
    // Formula cells without a stored result in every worksheet, with the first one in workbook order.
    host::UncalculatedFormulas uncalculatedFormulas() const;
    // Cells whose style or shared string index lies beyond its table (read with style 0 or as empty text), with the
    // first one in workbook order.
    host::OutOfRangeIndexes outOfRangeIndexes() const;

    Styles &styles() { return *styles_; }
    // The record of marks the workbook keeps (read when first asked for).
    MarksRecord &record();
    // Adds the cells of a comparison to the record, with the look each had before and the look its pending format
    // change gives it; cells without a pending change are left out. Written with the next save or copy.
    void recordMarks(const host::WorkbookMarks &marks);

    // True when a cell format or the record was changed since the last save.
    bool modified() const;
    // Writes the style sheet, the changed worksheets and the record into the file, every other part as it was;
    // writes nothing when nothing changed.
    void save();
    // Writes the workbook with its changes to a new file at path (never over an existing file); the file it was
    // read from stays as it was, and the changes stay unsaved there.
    void saveCopyAs(const std::string &path);

private:
    PartEdits changedParts();

    Edge edgeOf(int borderIndex) const;
    // The cells of a sheet whose formats may be written: throws the application's error for a sheet protected
    // against formatting cells, and XlsxError for a workbook without a complete style sheet.
    Worksheet &formattable(int sheet);

    std::unique_ptr<Package> package_;
    std::vector<SheetEntry> sheets_;
    SharedStrings strings_;
    std::unique_ptr<Styles> styles_;
    std::string workbookPart_;
    std::unique_ptr<MarksRecord> record_;
    int activeSheet_ = 0;
    bool date1904_ = false;
};

// Case-insensitive comparison of sheet names (simple case folding of the Basic Multilingual Plane letters that
// have one).
bool sameSheetName(std::u16string_view a, std::u16string_view b);

} // namespace veltrane::xlsx
