// An in-memory spreadsheet host for tests: workbooks as maps of cells with text, fill and borders, every write
// recorded in order, scripted answers to the range prompt, failures injected on chosen calls. Also small recorders
// for the user-facing interfaces (messages, busy pointer, mode and percentage texts, yields, the file list).
#pragma once

#include "batch/BatchRun.h"
#include "host/Host.h"
#include "host/Messages.h"

#include <array>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::test {

struct FakeBorder
{
    int lineStyle = host::xl::None;
    int weight = host::xl::Thin;
    int colorIndex = host::xl::None;
    bool operator==(const FakeBorder &) const = default;
};

struct FakeCell
{
    std::u16string text;
    int fill = host::xl::None;
    std::array<FakeBorder, 11> borders{}; // indexed by border index 5..10
    bool operator==(const FakeCell &) const = default;
};

struct FakeSheet
{
    std::u16string name;
    std::map<std::pair<std::int32_t, std::int32_t>, FakeCell> cells; // (row, column) -> cell, row by row
    bool formattingProtected = false;
    bool operator==(const FakeSheet &) const = default;
};

struct FakeBook
{
    std::vector<FakeSheet> sheets;
    bool operator==(const FakeBook &) const = default;
};

enum class FakeOp
{
    Create,
    Open,
    Save,
    Quit,
    InputBox,
    Enumerate,
    Text,
    Row,
    Column,
    Cells,
    ReadFill,
    WriteFill,
    WriteLineStyle,
    WriteWeight,
    WriteBorderColor
};

// One call on a cell (or on the host: sheet empty, row and column 0).
struct FakeCall
{
    FakeOp op;
    std::u16string sheet;
    std::int32_t row = 0, column = 0;
    int border = 0; // the border index of a border write
    int value = 0;  // the value written
    bool operator==(const FakeCall &) const = default;
};

std::ostream &operator<<(std::ostream &out, const FakeCall &call);

// The world of files and the record of everything done to them. Instances of the fake host share one world.
class FakeWorld
{
public:
    std::map<std::string, FakeBook> files; // what is "on disk"
    std::map<std::string, int> saves;      // path -> number of saves
    std::vector<FakeCall> writes;          // every write to a cell, in order
    std::vector<std::string> prompts;      // every prompt text asked
    // Answers to the range prompt, in order: a reference ("Sheet1!A1:A9", "A1:B3,D1"), or nothing for a cancel.
    // When they run out, the prompt is cancelled.
    std::deque<std::optional<std::u16string>> answers;
    // Makes a call fail with error 1004 when it returns true.
    std::function<bool(const FakeCall &)> failWhen;
    int instancesCreated = 0;
    int instancesQuit = 0;
    std::uint64_t cellCalls = 0; // every call on a range

    // Throws the injected failure for call, if any; counts cell calls.
    void check(const FakeCall &call);
    // Sets cells of a sheet (created on demand) in a file: texts from row, column down.
    void putColumn(const std::string &path, const std::u16string &sheet, std::int32_t row, std::int32_t column,
                   const std::vector<std::u16string> &texts);
    FakeCell *cell(const std::string &path, const std::u16string &sheet, std::int32_t row, std::int32_t column);
};

class FakeApplicationFactory : public host::ApplicationFactory
{
public:
    explicit FakeApplicationFactory(FakeWorld &world) : world_(world) {}
    host::ApplicationPtr create() override;

private:
    FakeWorld &world_;
};

// Recorders for the user-facing interfaces.
struct FakeMessage
{
    std::string text, title;
    MessageIcon icon;
    MessageButtons buttons;
};

class FakeMessages : public MessageSink
{
public:
    MessageResult show(const std::string &text, const std::string &title, MessageIcon icon,
                       MessageButtons buttons) override;
    std::vector<FakeMessage> messages;
    std::function<void()> onShow; // runs inside show (a click while the box is up, say)
    // The line numbers of the error reports, in order.
    std::vector<int> reportLines() const;
};

class FakePointer : public BusyPointer
{
public:
    void setBusy(bool busy) override
    {
        busy_ = busy;
        changes.push_back(busy);
    }
    bool isBusy() const override { return busy_; }
    std::vector<bool> changes;

private:
    bool busy_ = false;
};

class FakeTexts : public ComparisonTexts
{
public:
    std::u16string modeText() override
    {
        ++modeReads;
        return mode;
    }
    std::u16string percentageText() override { return percentage; }
    std::u16string mode;
    std::u16string percentage = u"75";
    int modeReads = 0;
};

class FakeYielder : public Yielder
{
public:
    void yield() override
    {
        ++count;
        if (onYield)
            onYield(count);
    }
    int count = 0;
    std::function<void(int)> onYield;
};

class FakeFileList : public batch::FileList
{
public:
    explicit FakeFileList(std::vector<std::string> items = {}) : items(std::move(items)) {}
    int count() override { return static_cast<int>(items.size()); }
    std::string item(int index) override { return items.at(static_cast<std::size_t>(index - 1)); }
    std::vector<std::string> items;
};

} // namespace veltrane::test
