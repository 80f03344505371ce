// Workbook windows and the range prompt.
#include "WorkbookWindows.h"

#include "RangePromptDialog.h"
#include "WorkbookWindow.h"

#include "host/Error.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>

namespace veltrane::ui {

WorkbookWindows::WorkbookWindows(QObject *parent) : QObject(parent) {}

WorkbookWindows::~WorkbookWindows()
{
    closeAll();
}

// Entries are keyed by the application's address. The stored window is a QPointer, so it reads
// null once the window is deleted.
WorkbookWindow *WorkbookWindows::windowFor(const host::Application &app) const
{
    const auto found = entries_.find(&app);
    return found == entries_.end() ? nullptr : found->second.window.data();
}

host::Application *WorkbookWindows::applicationOf(const WorkbookWindow *window) const
{
    for (const auto &[app, entry] : entries_)
        if (window && entry.window == window)
            return const_cast<host::Application *>(app);
    return nullptr;
}

// operator[] adds an entry for an application seen for the first time. An existing window is
// returned as it is.
WorkbookWindow *WorkbookWindows::open(host::Application &app)
{
    Entry &entry = entries_[&app];
    if (entry.window)
        return entry.window;
    // The window shows the newest workbook of the instance, the one just opened.
    std::string fileName;
    try {
        const int count = app.workbooks().count();
        if (count > 0) {
            // item(count) is taken as the newest workbook. Any Error leaves the view null, and the
            // window then opens with no workbook.
            entry.workbook = app.workbooks().item(count);
            entry.view = entry.workbook ? entry.workbook->view() : nullptr;
            fileName = entry.workbook ? entry.workbook->fullName() : std::string();
        }
    } catch (const Error &) {
        entry.workbook.reset();
        entry.view = nullptr;
    }
    auto *window = new WorkbookWindow(entry.view, QString::fromStdString(fileName));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // The current progress is copied in, so a window opened during a run shows it straight away.
    window->setProgress(progressText_, progressPercent_);
    entry.window = window;
    const host::Application *owner = &app;
    // Closing the window asks for a stop with no question; Esc goes through the askStop_ question
    // first.
    connect(window, &WorkbookWindow::closing, this, [this, owner] { requestStop(owner, false); });
    connect(window, &WorkbookWindow::escapePressed, this, [this, owner] { requestStop(owner, true); });
    emit windowOpened(window);
    return window;
}

void WorkbookWindows::close(Entry &entry)
{
    // A prompt docked in this window is rejected so askRange's loop ends. detach then answers any
    // open review as Discard, and deleteLater defers the deletion until control is back in the
    // event loop.
    if (prompt_ && entry.window && prompt_->parentWidget() == entry.window)
        prompt_->reject();
    if (entry.window) {
        emit windowClosing(entry.window);
        WorkbookWindow *window = entry.window;
        window->detach();
        window->hide();
        window->deleteLater();
    }
    entry.window = nullptr;
    entry.workbook.reset();
    entry.view = nullptr;
}

void WorkbookWindows::visibilityChanged(host::Application &app, bool visible)
{
    if (visible) {
        WorkbookWindow *window = open(app);
        window->show();
        window->raise();
        window->activateWindow();
    } else if (WorkbookWindow *window = windowFor(app)) {
        window->hide();
    }
}

void WorkbookWindows::cellChanged(host::Workbook &workbook, int sheet, std::int32_t row, std::int32_t column)
{
    for (auto &[app, entry] : entries_) {
        if (!entry.window)
            continue;
        // A window matches either by the same workbook object or by the same view.
        if (entry.workbook.get() == &workbook || (entry.view && entry.view == workbook.view()))
            entry.window->cellChanged(sheet, row, column);
    }
}

WorkbookWindows::Entry *WorkbookWindows::entryFor(host::Workbook &workbook)
{
    for (auto &[app, entry] : entries_)
        if (entry.window && (entry.workbook.get() == &workbook || (entry.view && entry.view == workbook.view())))
            return &entry;
    return nullptr;
}

bool WorkbookWindows::compared(const std::string &path, host::Workbook &workbook, const host::WorkbookMarks &marks)
{
    // Results become last_ and the previous ones move to beforeLast_, so cancelled can roll back
    // one step. Without a window, the answer is true unless a review was needed.
    const bool review = review_ && !marks.cells.empty(); // with nothing marked nothing would be written
    const Entry *entry = entryFor(workbook);
    QPointer<WorkbookWindow> window = entry ? entry->window.data() : nullptr;
    ComparisonResults results = collectResults(QString::fromStdString(path), marks, entry ? entry->view : nullptr);
    beforeLast_ = std::move(last_);
    last_ = results;
    if (!window)
        return !review;
    if (review && !window->isVisible())
        return false; // closed during its comparison: nothing is saved without the user's word
    std::optional<bool> answer;
    QEventLoop loop;
    // The nested loop below runs until the panel's Save or Discard sends reviewAnswered.
    connect(window, &WorkbookWindow::reviewAnswered, &loop, [&answer, &loop](bool save) {
        answer = save;
        loop.quit();
    });
    window->showResults(std::move(results), review);
    emit resultsShown(window, review);
    if (!review)
        return true;
    if (window) {
        window->raise();
        window->activateWindow();
    }
    // A handler of resultsShown may already have answered. A panel no longer reviewing (answered,
    // detached or closed) also skips the wait.
    if (!answer && window && window->reviewing()) // whoever saw the panel may have answered already
        loop.exec();
    // No answer counts as Discard.
    return answer.value_or(false);
}

void WorkbookWindows::cancelled(const std::string &path)
{
    // Rolls back only when the latest results belong to the cancelled path.
    if (last_ && last_->path == QString::fromStdString(path)) {
        last_ = std::move(beforeLast_);
        beforeLast_.reset();
    }
}

void WorkbookWindows::setRunning(bool running)
{
    // Each start or end of a run clears a pending stop.
    running_ = running;
    stopFor_ = nullptr;
}

void WorkbookWindows::setViewOnly(const host::Application &app)
{
    const auto found = entries_.find(&app);
    if (found != entries_.end())
        found->second.viewOnly = true;
}

bool WorkbookWindows::takeStopRequest()
{
    // Reading a request clears it, so each stop is reported once.
    const bool requested = stopFor_ != nullptr;
    stopFor_ = nullptr;
    return requested;
}

void WorkbookWindows::requestStop(const host::Application *app, bool ask)
{
    const auto found = entries_.find(app);
    // Ignored when no run is going, for an unknown or view-only application, or when a stop is
    // already pending for it.
    if (!running_ || found == entries_.end() || found->second.viewOnly || stopFor_ == app)
        return;
    QPointer<WorkbookWindow> window = found->second.window.data();
    if (window && window->reviewing())
        return; // closing it answers Discard; Esc leaves the choice to Save and Discard
    // askStop_ may block for the user's answer, during which the run can finish or the application
    // can quit, so the state is checked again afterwards.
    if (ask && (!askStop_ || !askStop_(window)))
        return;
    if (!running_ || !entries_.count(app)) // the question let the run move on
        return;
    stopFor_ = app;
    // Rejecting this application's prompt ends askRange's loop with a cancel.
    if (prompt_ && promptOwner_ == app)
        prompt_->reject();
}

void WorkbookWindows::quitting(host::Application &app)
{
    // A stop pending for a quitting application is dropped along with its entry.
    if (stopFor_ == &app)
        stopFor_ = nullptr;
    const auto found = entries_.find(&app);
    if (found == entries_.end())
        return;
    close(found->second);
    entries_.erase(found);
}

void WorkbookWindows::closeAll()
{
    // The open prompt is rejected first, so a waiting askRange returns before the windows go.
    if (prompt_)
        prompt_->reject();
    for (auto &[app, entry] : entries_)
        close(entry);
    entries_.clear();
}

void WorkbookWindows::setProgress(const QString &text, int percent)
{
    progressText_ = text;
    progressPercent_ = percent;
    for (auto &[app, entry] : entries_)
        if (entry.window)
            entry.window->setProgress(text, percent);
}

// Returns null for a cancel, an unparsable reference, or while another prompt is open.
host::RangePtr WorkbookWindows::askRange(host::Application &app, const std::string &prompt)
{
    if (prompt_) // one prompt at a time; a second request while one is open is a cancel
        return nullptr;
    if (stopFor_ == &app) // stopped before its prompt came: the window stays closed
        return nullptr;
    WorkbookWindow *window = open(app);
    if (!window->isVisible()) {
        window->show();
        window->raise();
    }

    host::RangePtr chosen;
    // Validates each reference the dialog submits. An empty string means it is accepted, and
    // chosen then holds the range; any other result is the message to show. A parse Error clears
    // chosen and shows its description.
    auto check = [&app, &chosen](const QString &reference) -> QString {
        if (reference.trimmed().isEmpty())
            return QStringLiteral("Select cells in the workbook window or type a reference such as A1:B9.");
        try {
            chosen = app.parseReference(reference.toStdU16String());
        } catch (const Error &e) {
            chosen.reset();
            return QString::fromStdString(e.description());
        }
        if (!chosen)
            return QStringLiteral("The reference does not name any cells.");
        return {};
    };
    auto *dialog = new RangePromptDialog(QString::fromStdString(prompt), check, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setReference(window->selectionReference());
    // The prompt follows the live selection and is rejected if the window closes.
    connect(window, &WorkbookWindow::selectionReferenceChanged, dialog, &RangePromptDialog::setReference);
    connect(window, &WorkbookWindow::closing, dialog, &RangePromptDialog::reject);
    window->dockPrompt(dialog);

    prompt_ = dialog;
    promptOwner_ = &app;
    QEventLoop loop;
    bool answered = false;
    // finished fires for both OK and Cancel and ends the nested loop.
    connect(dialog, &QDialog::finished, &loop, [&answered, &loop] {
        answered = true;
        loop.quit();
    });
    window->raise();
    window->activateWindow();
    dialog->referenceEdit()->setFocus(Qt::OtherFocusReason);
    emit promptShown(dialog);
    if (!answered) // whoever saw the prompt may have answered it already
        loop.exec();

    // The result is read before the dialog is hidden and released. deleteLater defers its deletion
    // until control is back in the event loop.
    const bool accepted = dialog->result() == QDialog::Accepted;
    prompt_ = nullptr;
    promptOwner_ = nullptr;
    dialog->hide();
    dialog->deleteLater();
    return accepted ? chosen : nullptr;
}

} // namespace veltrane::ui
