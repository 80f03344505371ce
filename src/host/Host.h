// The spreadsheet host: the automation operations the comparison and the batch run rely on. The embedded workbook
// engine implements them today; a host driving the spreadsheet application itself can implement them later.
#pragma once

#include "Marks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::host {

// Constants with the values the automation interface gives them.
namespace xl {
constexpr int None = -4142; // no fill, no line
constexpr int DiagonalDown = 5;
constexpr int DiagonalUp = 6;
constexpr int EdgeLeft = 7;
constexpr int EdgeTop = 8;
constexpr int EdgeBottom = 9;
constexpr int EdgeRight = 10;
constexpr int Continuous = 1;
constexpr int Hairline = 1;
constexpr int Thin = 2;
constexpr int Medium = -4138;
constexpr int Thick = 4;
constexpr int InputBoxRange = 8; // InputBox Type that returns a range
} // namespace xl

class Range;
class Workbook;
class Application;
using RangePtr = std::shared_ptr<Range>;
using WorkbookPtr = std::shared_ptr<Workbook>;
using ApplicationPtr = std::shared_ptr<Application>;

// A range of cells on one sheet (one or several areas). Every operation may throw veltrane::Error.
class Range
{
public:
    virtual ~Range() = default;

    // Visits the cells area by area, row by row within an area, each as a one-cell range. A host may leave out
    // cells that hold nothing: every cell it leaves out has an empty Text. A whole column is never walked cell by
    // cell.
    virtual void forEachCell(const std::function<void(Range &cell)> &visit) = 0;

    virtual std::u16string text() = 0; // displayed text of the first cell
    virtual std::int32_t row() = 0;    // sheet row of the first cell, from 1
    virtual std::int32_t column() = 0; // sheet column of the first cell, from 1
    // The cell at row and column counted from 1 relative to the first cell (may lie outside the range).
    virtual RangePtr cells(std::int32_t row, std::int32_t column) = 0;

    virtual int interiorColorIndex() = 0; // palette index 1..56, or xl::None for no fill
    virtual void setInteriorColorIndex(int colorIndex) = 0;
    virtual void setBorderLineStyle(int borderIndex, int lineStyle) = 0;
    virtual void setBorderWeight(int borderIndex, int weight) = 0;
    virtual void setBorderColorIndex(int borderIndex, int colorIndex) = 0;

    // Where the range lies, for reports: the sheet's name and the A1 address of the first cell ("B7").
    virtual std::u16string sheetName() = 0;
    virtual std::string address() = 0;

    // False when the range's sheet is protected without permission to format cells: its cells may not be marked.
    virtual bool formattingAllowed() = 0;
};

// What the workbook window shows of one cell.
struct BorderLook
{
    bool visible = false;
    int weight = xl::Thin; // xl::Hairline, xl::Thin, xl::Medium or xl::Thick
    std::uint32_t rgb = 0; // 0xRRGGBB
};
struct CellLook
{
    std::u16string text;
    std::optional<std::uint32_t> fillRgb; // none when the cell has no fill
    std::optional<std::uint32_t> fontRgb; // none when the text colour is automatic
    BorderLook left, top, bottom, right;
};

// Read access for the workbook window; not part of the automation operations.
class WorkbookView
{
public:
    virtual ~WorkbookView() = default;
    virtual int sheetCount() = 0;
    virtual std::u16string sheetName(int sheet) = 0; // sheets counted from 0 in workbook order
    virtual bool sheetHidden(int sheet) = 0;
    virtual int activeSheet() = 0;
    // Last row and column that hold a value or a format (0, 0 for an empty sheet).
    virtual std::pair<std::int32_t, std::int32_t> extent(int sheet) = 0;
    virtual CellLook cellLook(int sheet, std::int32_t row, std::int32_t column) = 0;
};

// Formula cells that carry no stored result (files written by programs that do not calculate): they read as empty.
struct UncalculatedFormulas
{
    std::int64_t count = 0;
    std::u16string firstSheet; // where the first one lies, in workbook order
    std::string firstCell;     // "B7"
};

// Cells that point past the end of one of the workbook's tables: a cell format (style) index beyond the style
// sheet's formats reads with the default format, a shared string index beyond the string table as empty text.
struct OutOfRangeIndexes
{
    std::int64_t count = 0;
    std::u16string firstSheet; // the first such cell, in workbook order
    std::string firstCell;     // "B7"
    std::string firstTable;    // "style" or "shared string"
    std::string firstIndex;    // as the cell gives it ("99999")
    std::int64_t firstTableSize = 0;
};

class Workbook
{
public:
    virtual ~Workbook() = default;
    virtual void save() = 0;
    // Writes the workbook with its changes to a new file at path (never over an existing one); the file it was
    // opened from stays as it was. A host without copies throws veltrane::Error.
    virtual void saveCopyAs(const std::string &path);
    // Keeps a record of what a comparison marked inside the workbook, written with the next save or copy: for each
    // cell its look before and the look it was given, its group, partner and score, with the comparison's mode,
    // percentage and time. Records of earlier runs stay. A host that cannot keep one ignores it.
    virtual void recordMarks(const WorkbookMarks &) {}
    virtual std::string fullName() = 0; // the path it was opened from
    virtual WorkbookView *view() { return nullptr; }
    // A host that calculates its formulas itself has none.
    virtual UncalculatedFormulas uncalculatedFormulas() { return {}; }
    // A host that reads only sound workbooks has none.
    virtual OutOfRangeIndexes outOfRangeIndexes() { return {}; }
};

class Workbooks
{
public:
    virtual ~Workbooks() = default;
    // Opens a workbook, the newest member afterwards. Opened for a change (readOnly false), a workbook that this user
    // may not change or that another program holds is refused with the error FileAccess (75) and a description
    // that says why and what to do.
    virtual WorkbookPtr open(const std::string &path, bool readOnly) = 0;
    virtual int count() = 0;
    virtual WorkbookPtr item(int index) = 0; // from 1
};

class Application
{
public:
    virtual ~Application() = default;
    virtual void setVisible(bool visible) = 0;
    virtual bool visible() = 0;
    virtual Workbooks &workbooks() = 0;
    // The range prompt (Type 8): the range the user chose, or nullptr when the prompt was cancelled (false).
    virtual RangePtr inputBox(const std::string &prompt, int type) = 0;
    // A reference as the user types it in the prompt ("A1:B9", "'My sheet'!A:A", "A1:A9,C1:C9"), relative to
    // the newest workbook and its active sheet. A bad reference throws veltrane::Error with a clear description.
    virtual RangePtr parseReference(std::u16string_view reference) = 0;
    // Ends the instance; afterwards every object of it fails with a clear error.
    virtual void quit() = 0;
};

// Answers the range prompt: the window's prompt beside the workbook window, the command line's --range options,
// scripted answers in tests. Returns nullptr for a cancel.
class RangePrompt
{
public:
    virtual ~RangePrompt() = default;
    virtual RangePtr askRange(Application &app, const std::string &prompt) = 0;
};

// Told what happens to an instance, so a window can show it.
class HostObserver
{
public:
    virtual ~HostObserver() = default;
    virtual void visibilityChanged(Application &, bool /*visible*/) {}
    virtual void cellChanged(Workbook &, int /*sheet*/, std::int32_t /*row*/, std::int32_t /*column*/) {}
    virtual void quitting(Application &) {}
};

// Creates a new, separate, invisible instance per call; throws veltrane::Error when none can be created.
class ApplicationFactory
{
public:
    virtual ~ApplicationFactory() = default;
    virtual ApplicationPtr create() = 0;
};

} // namespace veltrane::host
