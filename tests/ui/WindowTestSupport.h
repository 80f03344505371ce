// Helpers of the window tests: an isolated settings folder, a message recorder, and a small in-memory spreadsheet
// host (instances, one workbook each, cells with looks) that answers range prompts through the window.
#pragma once

#include "host/Error.h"
#include "host/Host.h"
#include "host/Messages.h"

#include <QList>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veltrane::testing {

// Points the per-user settings at a fresh temporary folder for as long as it lives.
struct SettingsSandbox
{
    // The member is created before the constructor body runs, so its path exists when the settings
    // are pointed at it.
    QTemporaryDir dir;
    SettingsSandbox() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path()); }
};

// One message as the sink received it.
struct Shown
{
    QString text;
    QString title;
    MessageIcon icon;
    MessageButtons buttons;
};

class RecordingMessages : public MessageSink
{
public:
    MessageResult show(const std::string &text, const std::string &title, MessageIcon icon,
                       MessageButtons buttons) override
    {
        // Recorded before onShow runs, so the hook receives the entry just added.
        shown.append({QString::fromStdString(text), QString::fromStdString(title), icon, buttons});
        if (onShow)
            onShow(shown.back());
        // Yes/No questions get the scripted answer; every other kind of message gets Ok.
        return buttons == MessageButtons::YesNo ? yesNoAnswer : MessageResult::Ok;
    }
    // The error reports among the messages, as their "at line N" numbers.
    QList<int> reportLines(const QString &tag) const
    {
        QList<int> lines;
        for (const Shown &m : shown) {
            const qsizetype at = m.text.indexOf(tag + QStringLiteral("at line "));
            if (m.title == QStringLiteral("Application Error") && at >= 0)
                lines << m.text.mid(at + tag.size() + 8).section(QLatin1Char('\r'), 0, 0).toInt();
        }
        return lines;
    }
    QList<Shown> shown;
    std::function<void(const Shown &)> onShow;
    MessageResult yesNoAnswer = MessageResult::No; // the answer to every Yes/No question
};

// The busy pointer as a flag, with every change it went through.
class FlagPointer : public BusyPointer
{
public:
    // Every call is appended to history, even when the value does not change.
    void setBusy(bool value) override
    {
        busy = value;
        history.append(value);
    }
    bool isBusy() const override { return busy; }
    bool busy = false;
    QList<bool> history;
};

class NoYield : public Yielder
{
public:
    // Does nothing, so loops that yield run straight through without handling events.
    void yield() override {}
};

// One sheet of the in-memory workbook.
struct FakeSheet
{
    std::u16string name;
    bool hidden = false;
    // Cells are keyed by (row, column); a cell with no entry reads as a default look.
    std::map<std::pair<std::int32_t, std::int32_t>, host::CellLook> cells;
};

class FakeWorkbookView : public host::WorkbookView
{
public:
    int sheetCount() override { return static_cast<int>(sheets.size()); }
    // at() throws std::out_of_range for a sheet index that does not exist.
    std::u16string sheetName(int sheet) override { return sheets.at(sheet).name; }
    bool sheetHidden(int sheet) override { return sheets.at(sheet).hidden; }
    int activeSheet() override { return active; }
    // The largest row and the largest column are taken separately over the stored cells. For
    // example, cells at (3, 1) and (1, 5) give (3, 5); a sheet with no cells gives (0, 0).
    std::pair<std::int32_t, std::int32_t> extent(int sheet) override
    {
        std::int32_t rows = 0, columns = 0;
        for (const auto &[at, look] : sheets.at(sheet).cells) {
            rows = std::max(rows, at.first);
            columns = std::max(columns, at.second);
        }
        return {rows, columns};
    }
    host::CellLook cellLook(int sheet, std::int32_t row, std::int32_t column) override
    {
        // Counts every read, including reads of cells that have no entry.
        ++lookups;
        const auto &cells = sheets.at(sheet).cells;
        const auto found = cells.find({row, column});
        return found == cells.end() ? host::CellLook{} : found->second;
    }

    std::vector<FakeSheet> sheets;
    int active = 0;
    long lookups = 0;
};

class FakeWorkbook : public host::Workbook
{
public:
    explicit FakeWorkbook(std::string path) : path_(std::move(path)) {}
    // Saving only counts the calls.
    void save() override { ++saves; }
    std::string fullName() override { return path_; }
    // The view is a member, so it is valid for as long as the workbook lives.
    host::WorkbookView *view() override { return &cells; }

    FakeWorkbookView cells;
    int saves = 0;

private:
    std::string path_;
};

// A range as the fake host hands it back: the reference it was read from, nothing more.
class FakeRange : public host::Range
{
public:
    explicit FakeRange(std::u16string reference) : reference(std::move(reference)) {}
    void forEachCell(const std::function<void(Range &)> &) override {}
    std::u16string text() override { return {}; }
    std::int32_t row() override { return 1; }
    std::int32_t column() override { return 1; }
    // Every cell of the range is another range with the same reference; the setters below ignore
    // what they are given.
    host::RangePtr cells(std::int32_t, std::int32_t) override { return std::make_shared<FakeRange>(reference); }
    int interiorColorIndex() override { return host::xl::None; }
    void setInteriorColorIndex(int) override {}
    void setBorderLineStyle(int, int) override {}
    void setBorderWeight(int, int) override {}
    void setBorderColorIndex(int, int) override {}
    std::u16string sheetName() override { return {}; }
    std::string address() override { return "A1"; }
    bool formattingAllowed() override { return true; }

    std::u16string reference;
};

class FakeApplication : public host::Application, public host::Workbooks
{
public:
    // The prompt and the observer may be null; each use checks for that.
    FakeApplication(host::RangePrompt *prompt, host::HostObserver *observer) : prompt_(prompt), observer_(observer) {}

    void setVisible(bool visible) override
    {
        visible_ = visible;
        // The observer hears every call, even one that does not change the value.
        if (observer_)
            observer_->visibilityChanged(*this, visible);
    }
    bool visible() override { return visible_; }
    host::Workbooks &workbooks() override { return *this; }
    host::RangePtr inputBox(const std::string &prompt, int) override
    {
        prompts.push_back(prompt);
        // The prompt text is kept in any case; with no prompt set, the range is null.
        return prompt_ ? prompt_->askRange(*this, prompt) : nullptr;
    }
    // Any reference that does not start with "bad" names cells.
    host::RangePtr parseReference(std::u16string_view reference) override
    {
        parsed.emplace_back(reference);
        // A reference shorter than three characters compares unequal here and is accepted.
        if (reference.substr(0, 3) == u"bad")
            throw Error(errnum::ApplicationDefined, "The reference is not valid: no such cells");
        return std::make_shared<FakeRange>(std::u16string(reference));
    }
    void quit() override
    {
        // The observer is told before quitted is set.
        if (observer_)
            observer_->quitting(*this);
        quitted = true;
    }

    host::WorkbookPtr open(const std::string &path, bool) override
    {
        auto book = std::make_shared<FakeWorkbook>(path);
        // When set, makeSheets fills the new workbook's sheets; the second parameter of open is
        // ignored.
        if (makeSheets)
            makeSheets(book->cells);
        books.push_back(book);
        return book;
    }
    int count() override { return static_cast<int>(books.size()); }
    // One-based: item(1) is books[0]. An index out of range throws std::out_of_range.
    host::WorkbookPtr item(int index) override { return books.at(index - 1); }

    std::vector<std::shared_ptr<FakeWorkbook>> books;
    std::vector<std::string> prompts;
    std::vector<std::u16string> parsed;
    std::function<void(FakeWorkbookView &)> makeSheets;
    bool quitted = false;

private:
    host::RangePrompt *prompt_;
    host::HostObserver *observer_;
    bool visible_ = false;
};

class FakeFactory : public host::ApplicationFactory
{
public:
    FakeFactory(host::RangePrompt *prompt, host::HostObserver *observer) : prompt_(prompt), observer_(observer) {}
    host::ApplicationPtr create() override
    {
        // While unavailable is set, create throws this Error instead of making an application.
        if (unavailable)
            throw Error(429, "ActiveX component can't create object");
        auto app = std::make_shared<FakeApplication>(prompt_, observer_);
        // The factory's makeSheets is copied at creation, so changing it later does not affect
        // applications already made.
        app->makeSheets = makeSheets;
        // Keeps every created application alive and open to inspection by the tests.
        created.push_back(app);
        return app;
    }

    bool unavailable = false;
    std::function<void(FakeWorkbookView &)> makeSheets;
    std::vector<std::shared_ptr<FakeApplication>> created;

private:
    host::RangePrompt *prompt_;
    host::HostObserver *observer_;
};

} // namespace veltrane::testing
