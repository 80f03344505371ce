// The window side of the spreadsheet host: a workbook window for each instance that is made visible, kept up to date
// as cells change and closed when the instance quits, the range prompt docked in it, the results of each comparison,
// held for review before the save when the user asks for it, and the user's request to stop a workbook.
#pragma once

#include "RangePromptDialog.h"
#include "WorkbookWindow.h"

#include "batch/BatchRun.h"
#include "host/Host.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace veltrane::ui {

class WorkbookWindows : public QObject,
                        public host::RangePrompt,
                        public host::HostObserver,
                        public batch::WorkbookResults
{
    Q_OBJECT
public:
    explicit WorkbookWindows(QObject *parent = nullptr);
    ~WorkbookWindows() override;

    // Docks the prompt in the instance's workbook window and waits, with the windows working, for OK (the reference
    // the instance reads from the text) or Cancel (nullptr). A stop of the workbook also answers nullptr.
    host::RangePtr askRange(host::Application &app, const std::string &prompt) override;

    void visibilityChanged(host::Application &app, bool visible) override;
    void cellChanged(host::Workbook &workbook, int sheet, std::int32_t row, std::int32_t column) override;
    void quitting(host::Application &app) override;

    // Shows what the comparison marked in the results panel of the workbook's window. With review before saving,
    // waits, with the windows working, for Save (true) or Discard (false); a closed window is a Discard, and so is
    // a workbook with marks and no window to show them in. Without review, returns true at once.
    bool compared(const std::string &path, host::Workbook &workbook, const host::WorkbookMarks &marks) override;
    void setReviewBeforeSaving(bool review) { review_ = review; }
    bool reviewBeforeSaving() const { return review_; }

    // The user stopped the workbook at path: its results were never kept, so the last results are those before it.
    void cancelled(const std::string &path) override;

    // Stopping a workbook. While a run is on, closing the window of the workbook being compared, or Esc there and a
    // Yes to askStop, asks for that workbook to be stopped: its prompt, if one waits, is cancelled, and the run's
    // next yield or checkpoint takes the request (takeStopRequest) and stops it. A window waiting for review is not
    // stopped this way (closing it is a Discard), nor one opened only to be looked at (setViewOnly).
    void setRunning(bool running);
    void setStopQuestion(std::function<bool(WorkbookWindow *window)> askStop) { askStop_ = std::move(askStop); }
    void setViewOnly(const host::Application &app);
    bool stopRequested() const { return stopFor_ != nullptr; }
    bool takeStopRequest();

    // Every workbook window and prompt goes (the main window is closing).
    void closeAll();
    void setProgress(const QString &text, int percent);

    WorkbookWindow *windowFor(const host::Application &app) const;
    // The instance whose workbook the window shows; nullptr when the window is not (or no longer) one of these.
    host::Application *applicationOf(const WorkbookWindow *window) const;
    RangePromptDialog *activePrompt() const { return prompt_; }
    // The results of the comparison that ended last, kept after its window has gone; empty before the first.
    const std::optional<ComparisonResults> &lastResults() const { return last_; }

signals:
    void windowOpened(veltrane::ui::WorkbookWindow *window);
    void promptShown(veltrane::ui::RangePromptDialog *prompt);
    // The window's results panel shows a comparison; review says it waits for Save or Discard.
    void resultsShown(veltrane::ui::WorkbookWindow *window, bool review);
    // Sent while the window still shows the finished workbook, just before it closes.
    void windowClosing(veltrane::ui::WorkbookWindow *window);

private:
    struct Entry
    {
        QPointer<WorkbookWindow> window;
        host::WorkbookPtr workbook;
        host::WorkbookView *view = nullptr;
        bool viewOnly = false;
    };
    WorkbookWindow *open(host::Application &app);
    Entry *entryFor(host::Workbook &workbook);
    void close(Entry &entry);
    void requestStop(const host::Application *app, bool ask);

    std::map<const host::Application *, Entry> entries_;
    QPointer<RangePromptDialog> prompt_;
    const host::Application *promptOwner_ = nullptr;
    QString progressText_;
    int progressPercent_ = -1;
    bool review_ = false;
    std::optional<ComparisonResults> last_, beforeLast_;
    bool running_ = false;
    const host::Application *stopFor_ = nullptr; // the instance whose workbook the user stopped
    std::function<bool(WorkbookWindow *)> askStop_;
};

} // namespace veltrane::ui
