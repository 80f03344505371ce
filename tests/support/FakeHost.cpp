// The in-memory spreadsheet host and the recorders of the user-facing interfaces.
#include "FakeHost.h"

#include "host/Error.h"

#include <algorithm>
#include <ostream>

namespace veltrane::test {

namespace {

// Each byte becomes one UTF-16 unit, so only ASCII paths come through unchanged.
std::u16string widen(const std::string &s)
{
    return std::u16string(s.begin(), s.end());
}

// Any unit outside ASCII becomes '?'. The result is only used in error texts and printed calls.
std::string narrow(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

// Bijective base 26. For 27: (26 % 26) gives 'A', column becomes 1, which gives 'A' again, so
// "AA". A column of 0 or less gives "".
std::string columnLetters(std::int32_t column)
{
    std::string letters;
    while (column > 0) {
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
        column = (column - 1) / 26;
    }
    return letters;
}

struct Area
{
    std::int32_t firstRow, firstColumn, lastRow, lastColumn;
};

// "A1", "$B$2", "C" (a whole column) -> row (0 for a whole column) and column.
bool parseCell(std::u16string_view s, std::int32_t &row, std::int32_t &column)
{
    // An optional '$', upper-case letters for the column, another optional '$', then digits.
    // "$B$12" gives column 2, row 12. "C" gives column 3, row 0.
    std::size_t i = 0;
    if (i < s.size() && s[i] == u'$')
        ++i;
    column = 0;
    while (i < s.size() && s[i] >= u'A' && s[i] <= u'Z')
        column = column * 26 + (s[i++] - u'A' + 1);
    if (i < s.size() && s[i] == u'$')
        ++i;
    row = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
        row = row * 10 + (s[i++] - u'0');
    // Fails on leftover characters, such as lower case or spaces, and when there are no letters,
    // so a bare "12" is rejected.
    return i == s.size() && column > 0;
}

// The open copy of a file. The workbook and all its ranges share it, so a write through one range
// is seen by all of them.
struct BookState
{
    std::string path;
    FakeBook book;
};

class FakeRange : public host::Range
{
public:
    FakeRange(FakeWorld &world, std::shared_ptr<BookState> book, std::size_t sheet, std::vector<Area> areas,
              std::shared_ptr<bool> quit)
        : world_(world), book_(std::move(book)), sheet_(sheet), areas_(std::move(areas)), quit_(std::move(quit))
    {
    }

    void forEachCell(const std::function<void(Range &)> &visit) override
    {
        // A single Enumerate check covers the whole walk. Only stored cells are visited: area by
        // area, and row then column within an area. A cell in two overlapping areas is visited
        // twice.
        check(FakeOp::Enumerate, 0, 0);
        for (const Area &a : areas_) {
            std::vector<std::pair<std::int32_t, std::int32_t>> inArea;
            for (const auto &entry : sheet().cells) {
                const auto [r, c] = entry.first;
                if (r >= a.firstRow && r <= a.lastRow && c >= a.firstColumn && c <= a.lastColumn)
                    inArea.push_back(entry.first);
            }
            // Positions are gathered first because a write during the visit can add cells to the
            // map being scanned.
            for (const auto &[r, c] : inArea) {
                FakeRange cell(world_, book_, sheet_, {{r, c, r, c}}, quit_);
                visit(cell);
            }
        }
    }
    std::u16string text() override
    {
        // find, not operator[], so reading an unstored cell returns empty text without creating
        // the cell.
        check(FakeOp::Text, row0(), column0());
        auto it = sheet().cells.find({row0(), column0()});
        return it == sheet().cells.end() ? std::u16string() : it->second.text;
    }
    std::int32_t row() override
    {
        check(FakeOp::Row, row0(), column0());
        return row0();
    }
    std::int32_t column() override
    {
        check(FakeOp::Column, row0(), column0());
        return column0();
    }
    host::RangePtr cells(std::int32_t row, std::int32_t column) override
    {
        // Relative to the range's first cell and 1-based. For a range at B3, cells(1, 1) is B3 and
        // cells(2, 3) is row 4, column 4.
        const std::int32_t r = row0() + row - 1, c = column0() + column - 1;
        // The check comes before the bounds test, so failures and quit apply to out-of-range calls
        // too.
        check(FakeOp::Cells, r, c);
        if (r < 1 || c < 1)
            throw Error(errnum::ApplicationDefined, "Application-defined or object-defined error");
        return std::make_shared<FakeRange>(world_, book_, sheet_, std::vector<Area>{{r, c, r, c}}, quit_);
    }
    int interiorColorIndex() override
    {
        check(FakeOp::ReadFill, row0(), column0());
        auto it = sheet().cells.find({row0(), column0()});
        return it == sheet().cells.end() ? host::xl::None : it->second.fill;
    }
    // Writes go through operator[], so writing to an empty position creates a stored cell.
    void setInteriorColorIndex(int colorIndex) override { write(FakeOp::WriteFill, 0, colorIndex).fill = colorIndex; }
    void setBorderLineStyle(int borderIndex, int lineStyle) override
    {
        write(FakeOp::WriteLineStyle, borderIndex, lineStyle).borders.at(borderIndex).lineStyle = lineStyle;
    }
    void setBorderWeight(int borderIndex, int weight) override
    {
        write(FakeOp::WriteWeight, borderIndex, weight).borders.at(borderIndex).weight = weight;
    }
    void setBorderColorIndex(int borderIndex, int colorIndex) override
    {
        write(FakeOp::WriteBorderColor, borderIndex, colorIndex).borders.at(borderIndex).colorIndex = colorIndex;
    }
    std::u16string sheetName() override { return sheet().name; }
    // A relative address with no '$' and no sheet: column 28, row 5 gives "AB5".
    std::string address() override { return columnLetters(column0()) + std::to_string(row0()); }
    bool formattingAllowed() override { return !sheet().formattingProtected; }

private:
    FakeSheet &sheet() { return book_->book.sheets.at(sheet_); }
    // Only the first area counts for single-cell calls, and its row is raised to at least 1.
    std::int32_t row0() const { return std::max(areas_.front().firstRow, 1); }
    std::int32_t column0() const { return areas_.front().firstColumn; }
    void check(FakeOp op, std::int32_t r, std::int32_t c, int border = 0, int value = 0)
    {
        // The call is counted before it can fail. After quit, every call throws the unavailable
        // error before failWhen is asked.
        ++world_.cellCalls;
        if (*quit_)
            throw Error(errnum::HostUnavailable, "The remote server machine does not exist or is unavailable");
        world_.check({op, sheet().name, r, c, border, value});
    }
    FakeCell &write(FakeOp op, int border, int value)
    {
        // A write that fails here is neither recorded nor applied.
        check(op, row0(), column0(), border, value);
        world_.writes.push_back({op, sheet().name, row0(), column0(), border, value});
        return sheet().cells[{row0(), column0()}];
    }

    FakeWorld &world_;
    std::shared_ptr<BookState> book_;
    std::size_t sheet_;
    std::vector<Area> areas_;
    std::shared_ptr<bool> quit_;
};

class FakeWorkbook : public host::Workbook
{
public:
    FakeWorkbook(FakeWorld &world, std::shared_ptr<BookState> book, std::shared_ptr<bool> quit)
        : world_(world), book_(std::move(book)), quit_(std::move(quit))
    {
    }
    void save() override
    {
        // The quit flag is tested first. A Save call carries no sheet or position for failWhen to
        // see.
        if (*quit_)
            throw Error(errnum::HostUnavailable, "The remote server machine does not exist or is unavailable");
        world_.check({FakeOp::Save, {}, 0, 0, 0, 0});
        // Copies the open state back to the file and counts the save. Until then, the world's
        // files show no writes.
        world_.files[book_->path] = book_->book;
        ++world_.saves[book_->path];
    }
    std::string fullName() override { return book_->path; }
    std::shared_ptr<BookState> state() { return book_; }

private:
    FakeWorld &world_;
    std::shared_ptr<BookState> book_;
    std::shared_ptr<bool> quit_;
};

class FakeWorkbooks : public host::Workbooks
{
public:
    FakeWorkbooks(FakeWorld &world, std::shared_ptr<bool> quit) : world_(world), quit_(std::move(quit)) {}
    host::WorkbookPtr open(const std::string &path, bool) override
    {
        // The check comes before the lookup, so a failure can be injected for any path, found or
        // not.
        world_.check({FakeOp::Open, widen(path), 0, 0, 0, 0});
        auto it = world_.files.find(path);
        if (it == world_.files.end())
            throw Error(errnum::ApplicationDefined, "'" + path + "' could not be found.");
        // Each open gets its own copy. Opening one path twice gives two books that do not see each
        // other's writes.
        auto state = std::make_shared<BookState>(BookState{path, it->second});
        books.push_back(std::make_shared<FakeWorkbook>(world_, state, quit_));
        return books.back();
    }
    int count() override { return static_cast<int>(books.size()); }
    host::WorkbookPtr item(int index) override
    {
        // 1-based, as in the host's collection.
        if (index < 1 || index > count())
            throw Error(9, "Subscript out of range");
        return books[static_cast<std::size_t>(index - 1)];
    }
    std::vector<std::shared_ptr<FakeWorkbook>> books;

private:
    FakeWorld &world_;
    std::shared_ptr<bool> quit_;
};

class FakeApplication : public host::Application
{
public:
    // One quit flag per instance, handed to its workbooks and every range they make, so quitting
    // disables them all.
    explicit FakeApplication(FakeWorld &world)
        : world_(world), quit_(std::make_shared<bool>(false)), workbooks_(world, quit_)
    {
    }
    void setVisible(bool visible) override { visible_ = visible; }
    bool visible() override { return visible_; }
    host::Workbooks &workbooks() override { return workbooks_; }
    host::RangePtr inputBox(const std::string &prompt, int) override
    {
        // The prompt is recorded before the check, so even a prompt made to fail is listed. The
        // second argument is ignored.
        world_.prompts.push_back(prompt);
        world_.check({FakeOp::InputBox, {}, 0, 0, 0, 0});
        if (world_.answers.empty())
            return nullptr;
        std::optional<std::u16string> answer = world_.answers.front();
        world_.answers.pop_front();
        if (!answer)
            return nullptr;
        return parseReference(*answer);
    }
    host::RangePtr parseReference(std::u16string_view reference) override
    {
        // References resolve against the most recently opened book. With none open, the
        // object-not-set error is thrown.
        if (workbooks_.books.empty())
            throw objectNotSetError();
        auto state = workbooks_.books.back()->state();
        std::size_t sheet = 0;
        std::vector<Area> areas;
        std::u16string_view rest = reference;
        // The sheet part is optional, with the first sheet as the default. Quotes are stripped
        // only when both ends have one.
        const std::size_t bang = rest.find(u'!');
        if (bang != std::u16string_view::npos) {
            std::u16string name(rest.substr(0, bang));
            if (name.size() >= 2 && name.front() == u'\'' && name.back() == u'\'')
                name = name.substr(1, name.size() - 2);
            auto &sheets = state->book.sheets;
            auto it = std::find_if(sheets.begin(), sheets.end(), [&](const FakeSheet &s) { return s.name == name; });
            if (it == sheets.end())
                throw Error(errnum::ApplicationDefined, "No sheet named '" + narrow(name) + "'");
            sheet = static_cast<std::size_t>(it - sheets.begin());
            rest = rest.substr(bang + 1);
        }
        // Comma-separated areas, so "A1:B3,D1" gives two areas. A trailing comma ends the loop,
        // but an empty part before a comma fails to parse.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(u',');
            std::u16string_view part = rest.substr(0, comma);
            rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
            const std::size_t colon = part.find(u':');
            Area a{};
            if (!parseCell(part.substr(0, colon), a.firstRow, a.firstColumn))
                throw Error(errnum::ApplicationDefined, "Bad reference '" + narrow(reference) + "'");
            a.lastRow = a.firstRow;
            a.lastColumn = a.firstColumn;
            // Corners are taken as written and not reordered.
            if (colon != std::u16string_view::npos && !parseCell(part.substr(colon + 1), a.lastRow, a.lastColumn))
                throw Error(errnum::ApplicationDefined, "Bad reference '" + narrow(reference) + "'");
            // Only the first corner's row decides this. "C:D" becomes rows 1 to 1048576, columns 3
            // to 4.
            if (a.firstRow == 0) { // whole columns
                a.firstRow = 1;
                a.lastRow = 1048576;
            }
            areas.push_back(a);
        }
        // A reference such as "Sheet1!" with nothing after the '!' ends up here.
        if (areas.empty())
            throw Error(errnum::ApplicationDefined, "Empty reference");
        return std::make_shared<FakeRange>(world_, state, sheet, areas, quit_);
    }
    void quit() override
    {
        // The check comes first, so a quit made to fail leaves the instance usable and uncounted.
        world_.check({FakeOp::Quit, {}, 0, 0, 0, 0});
        *quit_ = true;
        ++world_.instancesQuit;
    }

private:
    FakeWorld &world_;
    std::shared_ptr<bool> quit_;
    FakeWorkbooks workbooks_;
    bool visible_ = false;
};

} // namespace

std::ostream &operator<<(std::ostream &out, const FakeCall &call)
{
    // The op is printed as its number. This form is only for test failure output.
    return out << "{op " << int(call.op) << " " << narrow(call.sheet) << "!R" << call.row << "C" << call.column
               << " border " << call.border << " value " << call.value << "}";
}

void FakeWorld::check(const FakeCall &call)
{
    // With no failWhen set, no call fails.
    if (failWhen && failWhen(call))
        throw Error(errnum::ApplicationDefined, "Application-defined or object-defined error");
}

void FakeWorld::putColumn(const std::string &path, const std::u16string &sheet, std::int32_t row, std::int32_t column,
                          const std::vector<std::u16string> &texts)
{
    // Text k goes to row + k in the given column.
    for (std::size_t k = 0; k < texts.size(); ++k)
        cell(path, sheet, row + static_cast<std::int32_t>(k), column)->text = texts[k];
}

FakeCell *FakeWorld::cell(const std::string &path, const std::u16string &sheet, std::int32_t row, std::int32_t column)
{
    // The file, the sheet and the cell are each created if missing. The pointer is into the
    // sheet's cell map.
    FakeBook &book = files[path];
    auto it = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const FakeSheet &s) { return s.name == sheet; });
    if (it == book.sheets.end()) {
        book.sheets.push_back({sheet, {}});
        it = book.sheets.end() - 1;
    }
    return &it->cells[{row, column}];
}

host::ApplicationPtr FakeApplicationFactory::create()
{
    // The check comes before the count, so a create made to fail is not counted as an instance.
    world_.check({FakeOp::Create, {}, 0, 0, 0, 0});
    ++world_.instancesCreated;
    return std::make_shared<FakeApplication>(world_);
}

MessageResult FakeMessages::show(const std::string &text, const std::string &title, MessageIcon icon,
                                 MessageButtons buttons)
{
    // Recorded before onShow runs, so the hook can see this message. Every box is answered Ok.
    messages.push_back({text, title, icon, buttons});
    if (onShow)
        onShow();
    return MessageResult::Ok;
}

std::vector<int> FakeMessages::reportLines() const
{
    std::vector<int> lines;
    for (const FakeMessage &m : messages) {
        const std::size_t at = m.text.find("at line ");
        if (m.title == "Application Error" && at != std::string::npos)
            lines.push_back(std::stoi(m.text.substr(at + 8)));
    }
    return lines;
}

} // namespace veltrane::test
