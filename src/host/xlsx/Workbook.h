// A workbook file as the engine holds it: the package, its workbook part (sheets, date system, active sheet), the
// shared strings, the style sheet and the worksheets, with the cell reads and format writes the host needs.
#pragma once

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

struct SheetEntry
{
    std::u16string name;
    std::string partName;
    bool hidden = false;              // hidden or very hidden
    bool worksheet = true;            // false for chart sheets and other sheets without cells
    std::unique_ptr<Worksheet> cells; // set for worksheets
};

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
    std::u16string text(int sheet, std::int32_t row, std::int32_t column, pugi::xml_node cell);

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

    // True when a cell format was written since the last save.
    bool modified() const;
    // Writes the style sheet and the changed worksheets into the file, every other part as it was; writes nothing
    // when nothing changed.
    void save();

private:
    Edge edgeOf(int borderIndex) const;
    // The pending format change of one cell, with the cell format it started from.
    std::pair<int, FormatChange &> changeOf(int sheet, std::int32_t row, std::int32_t column);

    std::unique_ptr<Package> package_;
    std::vector<SheetEntry> sheets_;
    SharedStrings strings_;
    std::unique_ptr<Styles> styles_;
    int activeSheet_ = 0;
    bool date1904_ = false;
};

// Case-insensitive comparison of sheet names (simple case folding of the Basic Multilingual Plane letters that
// have one).
bool sameSheetName(std::u16string_view a, std::u16string_view b);

} // namespace veltrane::xlsx
