// The embedded engine's host objects: application, workbooks, workbook and range over xlsx::Workbook.
#include "XlsxHost.h"

#include "CellReference.h"
#include "Utf.h"
#include "Workbook.h"

#include "host/Error.h"

#include <vector>

namespace veltrane::xlsx {

namespace {

using host::RangePtr;

// Everything of one instance shares this; after Quit every object fails.
struct Instance
{
    // Cleared by end(); from then on every check() throws.
    bool alive = true;
    bool visible = false;
    // Not owned; null means inputBox has no one to ask and returns null.
    host::RangePrompt *prompt = nullptr;
    // Not owned; null means no notifications are sent.
    host::HostObserver *observer = nullptr;
    // Workbooks in the order opened: item(index) counts from 1 into it, and parseReference
    // resolves against the last one. end() clears it, so the instance then holds no workbook.
    std::vector<std::shared_ptr<class HostWorkbook>> workbooks;

    void end();
    void check() const
    {
        if (!alive)
            throw Error(errnum::HostUnavailable,
                        "The workbook engine instance has quit; its workbooks and ranges can no longer be used");
    }
};

// Range and sheet errors all carry the application-defined number.
Error rangeError(const std::string &what) { return Error(errnum::ApplicationDefined, what); }

// One object serves as both the workbook and its view; view() returns itself.
class HostWorkbook : public host::Workbook, public host::WorkbookView
{
public:
    HostWorkbook(std::shared_ptr<Instance> instance, std::unique_ptr<xlsx::Workbook> book)
        : instance_(std::move(instance)), book_(std::move(book))
    {
    }

    // Every method below reaches the book through here, so the check runs first and a quit
    // instance throws instead of touching a released book_.
    xlsx::Workbook &book()
    {
        instance_->check();
        return *book_;
    }
    Instance &instance() { return *instance_; }
    // The instance has ended: the file is let go (and its lock removed) even while others still hold this object.
    void release() { book_.reset(); }

    void save() override { book().save(); }
    void saveCopyAs(const std::string &path) override { book().saveCopyAs(path); }
    void recordMarks(const host::WorkbookMarks &marks) override { book().recordMarks(marks); }
    std::string fullName() override { return book().path(); }
    host::WorkbookView *view() override { return this; }
    host::UncalculatedFormulas uncalculatedFormulas() override { return book().uncalculatedFormulas(); }
    host::OutOfRangeIndexes outOfRangeIndexes() override { return book().outOfRangeIndexes(); }

    int sheetCount() override { return book().sheetCount(); }
    std::u16string sheetName(int sheet) override { return sheetAt(sheet).name; }
    bool sheetHidden(int sheet) override { return sheetAt(sheet).hidden; }
    int activeSheet() override { return book().activeSheet(); }
    // A sheet without a cell table reports (0, 0), the same as an empty sheet.
    std::pair<std::int32_t, std::int32_t> extent(int sheet) override
    {
        const SheetEntry &entry = sheetAt(sheet);
        return entry.cells ? entry.cells->extent() : std::pair<std::int32_t, std::int32_t>{0, 0};
    }
    host::CellLook cellLook(int sheet, std::int32_t row, std::int32_t column) override
    {
        return book().look(sheet, row, column);
    }

private:
    // Sheets count from 0 here, but the message counts from 1: sheet 3 of a three-sheet book
    // reports "no sheet number 4".
    const SheetEntry &sheetAt(int sheet)
    {
        if (sheet < 0 || sheet >= book().sheetCount())
            throw rangeError("The workbook has no sheet number " + std::to_string(sheet + 1));
        return book().sheet(sheet);
    }

    std::shared_ptr<Instance> instance_;
    std::unique_ptr<xlsx::Workbook> book_;
};

// Bounds are inclusive on both ends.
struct Area
{
    std::int32_t firstRow, firstColumn, lastRow, lastColumn;
    std::uint64_t cellCount() const
    {
        // Each side is widened before the product, so a large area cannot overflow: 1000 rows by
        // 2000 columns gives 2,000,000.
        return static_cast<std::uint64_t>(lastRow - firstRow + 1) * static_cast<std::uint64_t>(lastColumn - firstColumn + 1);
    }
};

// Formatting a range writes every cell of it; a whole column or sheet at once is refused.
constexpr std::uint64_t kMaxCellsFormatted = 1u << 20;

// One or more areas on one sheet: first_ is the first area and more_ holds the rest. cell_ is set
// only on the one-cell ranges that forEachCell hands out.
class HostRange : public host::Range
{
public:
    HostRange(std::shared_ptr<HostWorkbook> workbook, int sheet, Area first, std::vector<Area> more = {},
              Worksheet::Cell cell = {})
        : workbook_(std::move(workbook)), sheet_(sheet), first_(first), more_(std::move(more)), cell_(cell)
    {
    }

    // Visits only stored cells, one area after another; a cell lying in two areas is visited once
    // for each. The range passed to the visitor lives only for that call.
    void forEachCell(const std::function<void(host::Range &cell)> &visit) override
    {
        xlsx::Workbook &book = workbook_->book();
        Worksheet &cells = book.worksheet(sheet_);
        auto visitArea = [&](const Area &area) {
            cells.forEachStoredCell(area.firstRow, area.firstColumn, area.lastRow, area.lastColumn,
                                    [&](std::int32_t row, std::int32_t column, Worksheet::Cell node) {
                                        // Carries the stored cell, so text() on it reads the cell
                                        // without looking it up again.
                                        HostRange cell(workbook_, sheet_, Area{row, column, row, column}, {}, node);
                                        visit(cell);
                                    });
        };
        visitArea(first_);
        for (const Area &area : more_)
            visitArea(area);
    }

    // Reads only the top-left cell of the first area.
    std::u16string text() override
    {
        xlsx::Workbook &book = workbook_->book();
        if (cell_)
            return book.text(sheet_, first_.firstRow, first_.firstColumn, cell_);
        return book.text(sheet_, first_.firstRow, first_.firstColumn);
    }
    std::int32_t row() override
    {
        // Called only for its check, so a range of a quit instance throws here too.
        workbook_->book();
        return first_.firstRow;
    }
    std::int32_t column() override
    {
        workbook_->book();
        return first_.firstColumn;
    }
    // Offsets count from 1 at the top-left cell: from C5, cells(1, 1) is C5 and cells(2, 3) is E6.
    // The sums are taken in 64 bits so that extreme arguments cannot overflow before the bounds
    // test.
    RangePtr cells(std::int32_t row, std::int32_t column) override
    {
        workbook_->book();
        std::int64_t sheetRow = static_cast<std::int64_t>(first_.firstRow) + row - 1;
        std::int64_t sheetColumn = static_cast<std::int64_t>(first_.firstColumn) + column - 1;
        if (sheetRow < 1 || sheetRow > kMaxRows || sheetColumn < 1 || sheetColumn > kMaxColumns)
            throw rangeError("Application-defined or object-defined error: the cell (" + std::to_string(row) + ", " +
                             std::to_string(column) + ") from " + address() + " lies outside the sheet");
        auto r = static_cast<std::int32_t>(sheetRow), c = static_cast<std::int32_t>(sheetColumn);
        // The new one-cell range has no stored cell, so its text is looked up by position.
        return std::make_shared<HostRange>(workbook_, sheet_, Area{r, c, r, c});
    }

    // Reads the top-left cell only, while the setters below write every cell of every area.
    int interiorColorIndex() override
    {
        return workbook_->book().interiorColorIndex(sheet_, first_.firstRow, first_.firstColumn);
    }
    void setInteriorColorIndex(int colorIndex) override
    {
        write([&](xlsx::Workbook &book, std::int32_t r, std::int32_t c) {
            book.setInteriorColorIndex(sheet_, r, c, colorIndex);
        });
    }
    void setBorderLineStyle(int borderIndex, int lineStyle) override
    {
        write([&](xlsx::Workbook &book, std::int32_t r, std::int32_t c) {
            book.setBorderLineStyle(sheet_, r, c, borderIndex, lineStyle);
        });
    }
    void setBorderWeight(int borderIndex, int weight) override
    {
        write([&](xlsx::Workbook &book, std::int32_t r, std::int32_t c) {
            book.setBorderWeight(sheet_, r, c, borderIndex, weight);
        });
    }
    void setBorderColorIndex(int borderIndex, int colorIndex) override
    {
        write([&](xlsx::Workbook &book, std::int32_t r, std::int32_t c) {
            book.setBorderColorIndex(sheet_, r, c, borderIndex, colorIndex);
        });
    }

    std::u16string sheetName() override { return workbook_->book().sheet(sheet_).name; }
    std::string address() override { return cellAddress(first_.firstRow, first_.firstColumn); }
    bool formattingAllowed() override { return workbook_->book().formattingAllowed(sheet_); }

private:
    // The total over all areas is checked before any cell is written, so an oversized range
    // changes nothing: 1024 rows by 1025 columns gives 1,049,600 cells, above the 1,048,576 limit.
    template <typename Write> void write(Write &&apply)
    {
        xlsx::Workbook &book = workbook_->book();
        std::uint64_t total = first_.cellCount();
        for (const Area &area : more_)
            total += area.cellCount();
        if (total > kMaxCellsFormatted)
            throw rangeError("The range has " + std::to_string(total) +
                             " cells, more than can be formatted at once");
        // Read once here; the observer hears of each cell just after it is written, row by row. A
        // throw from apply stops the walk with the earlier cells already written.
        host::HostObserver *observer = workbook_->instance().observer;
        auto writeArea = [&](const Area &area) {
            for (std::int32_t r = area.firstRow; r <= area.lastRow; ++r)
                for (std::int32_t c = area.firstColumn; c <= area.lastColumn; ++c) {
                    apply(book, r, c);
                    if (observer)
                        observer->cellChanged(*workbook_, sheet_, r, c);
                }
        };
        writeArea(first_);
        for (const Area &area : more_)
            writeArea(area);
    }

    std::shared_ptr<HostWorkbook> workbook_;
    int sheet_;
    Area first_;
    std::vector<Area> more_;
    Worksheet::Cell cell_; // the stored cell of a one-cell range met while enumerating
};

// alive is cleared before the books are released, so any later call that reaches book() throws in
// check() rather than using a reset book_. Ranges still holding a workbook keep the object but no
// longer hold the file.
void Instance::end()
{
    alive = false;
    for (auto &workbook : workbooks)
        workbook->release();
    workbooks.clear();
}

class HostWorkbooks : public host::Workbooks
{
public:
    explicit HostWorkbooks(std::shared_ptr<Instance> instance) : instance_(std::move(instance)) {}

    // The book is listed only once its constructor has returned, so a file that fails to open
    // leaves the list unchanged. readOnly selects read access; otherwise the package is opened for
    // change.
    host::WorkbookPtr open(const std::string &path, bool readOnly) override
    {
        instance_->check();
        auto book = std::make_unique<xlsx::Workbook>(path, readOnly ? Package::Access::Read : Package::Access::Change);
        auto workbook = std::make_shared<HostWorkbook>(instance_, std::move(book));
        instance_->workbooks.push_back(workbook);
        return workbook;
    }
    int count() override
    {
        instance_->check();
        return static_cast<int>(instance_->workbooks.size());
    }
    host::WorkbookPtr item(int index) override
    {
        instance_->check();
        // Counts from 1: index 0, or one past count(), throws.
        if (index < 1 || index > count())
            throw Error(9, "Subscript out of range");
        return instance_->workbooks[static_cast<std::size_t>(index - 1)];
    }

private:
    std::shared_ptr<Instance> instance_;
};

class HostApplication : public host::Application
{
public:
    // instance_ is declared before workbooks_, so it already exists when it is passed on to the
    // collection.
    HostApplication(host::RangePrompt *prompt, host::HostObserver *observer)
        : instance_(std::make_shared<Instance>()), workbooks_(instance_)
    {
        instance_->prompt = prompt;
        instance_->observer = observer;
    }
    // Safe to run after quit: the list is empty by then, so end() only clears alive again.
    ~HostApplication() override
    {
        // Released without a quit: the instance ends with its last reference; open workbooks are dropped unsaved.
        instance_->end();
    }

    void setVisible(bool visible) override
    {
        instance_->check();
        // The observer hears of a change only, not of a repeated value.
        if (instance_->visible == visible)
            return;
        instance_->visible = visible;
        if (instance_->observer)
            instance_->observer->visibilityChanged(*this, visible);
    }
    bool visible() override
    {
        instance_->check();
        return instance_->visible;
    }
    host::Workbooks &workbooks() override
    {
        instance_->check();
        return workbooks_;
    }
    // Only the range prompt type is accepted; with no prompt set, the answer is null.
    RangePtr inputBox(const std::string &prompt, int type) override
    {
        instance_->check();
        if (type != host::xl::InputBoxRange)
            throw rangeError("Only the range prompt (Type 8) is available");
        if (!instance_->prompt)
            return nullptr;
        return instance_->prompt->askRange(*this, prompt);
    }
    // Resolves against the most recently opened workbook. An area without a sheet name uses the
    // active sheet, and all areas must resolve to one sheet: "A1,Sheet2!B2" with Sheet1 active is
    // refused.
    RangePtr parseReference(std::u16string_view reference) override
    {
        instance_->check();
        if (instance_->workbooks.empty())
            throw rangeError("No workbook is open, so the reference cannot be resolved");
        std::shared_ptr<HostWorkbook> workbook = instance_->workbooks.back();
        xlsx::Workbook &book = workbook->book();
        std::vector<AreaRef> areas = parseRangeReference(reference);
        if (areas.empty())
            throw rangeError("The reference is empty");
        // -1 until the first area fixes the sheet.
        int sheet = -1;
        std::vector<Area> resolved;
        for (const AreaRef &area : areas) {
            int areaSheet = book.activeSheet();
            if (area.sheet) {
                areaSheet = book.findSheet(*area.sheet);
                if (areaSheet < 0)
                    throw rangeError("The workbook has no sheet named '" + utf16ToUtf8(*area.sheet) + "'");
            }
            if (sheet >= 0 && areaSheet != sheet)
                throw rangeError("All areas of a range must lie on one sheet");
            sheet = areaSheet;
            resolved.push_back({area.firstRow, area.firstColumn, area.lastRow, area.lastColumn});
        }
        // A sheet without a cell table (cells null) cannot hold a range.
        if (!book.sheet(sheet).cells)
            throw rangeError(noCellsMessage(book.sheet(sheet)));
        // The first area becomes first_ and the remaining areas become more_.
        Area first = resolved.front();
        resolved.erase(resolved.begin());
        return std::make_shared<HostRange>(workbook, sheet, first, std::move(resolved));
    }
    void quit() override
    {
        instance_->check();
        // The observer is told before end(), while the instance still answers.
        if (instance_->observer)
            instance_->observer->quitting(*this);
        instance_->end();
    }

private:
    std::shared_ptr<Instance> instance_;
    HostWorkbooks workbooks_;
};

} // namespace

host::ApplicationPtr XlsxApplicationFactory::create()
{
    // Each call starts a separate instance with its own workbooks and its own quit.
    return std::make_shared<HostApplication>(prompt_, observer_);
}

} // namespace veltrane::xlsx
