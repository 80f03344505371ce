// The window side of the spreadsheet host: a workbook window for each instance that is made visible, kept up to date
// as cells change and closed when the instance quits, and the range prompt beside it.
#pragma once

#include "RangePromptDialog.h"
#include "WorkbookWindow.h"

#include "host/Host.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

namespace veltrane::ui {

class WorkbookWindows : public QObject, public host::RangePrompt, public host::HostObserver
{
    Q_OBJECT
public:
    explicit WorkbookWindows(QObject *parent = nullptr);
    ~WorkbookWindows() override;

    // Shows the prompt beside the instance's workbook window and waits, with the windows working, for OK (the
    // reference the instance reads from the text) or Cancel (nullptr).
    host::RangePtr askRange(host::Application &app, const std::string &prompt) override;

    void visibilityChanged(host::Application &app, bool visible) override;
    void cellChanged(host::Workbook &workbook, int sheet, std::int32_t row, std::int32_t column) override;
    void quitting(host::Application &app) override;

    // Every workbook window and prompt goes (the main window is closing).
    void closeAll();
    void setProgress(const QString &text, int percent);

    WorkbookWindow *windowFor(const host::Application &app) const;
    RangePromptDialog *activePrompt() const { return prompt_; }

signals:
    void windowOpened(veltrane::ui::WorkbookWindow *window);
    void promptShown(veltrane::ui::RangePromptDialog *prompt);
    // Sent while the window still shows the finished workbook, just before it closes.
    void windowClosing(veltrane::ui::WorkbookWindow *window);

private:
    struct Entry
    {
        QPointer<WorkbookWindow> window;
        host::WorkbookPtr workbook;
        host::WorkbookView *view = nullptr;
    };
    WorkbookWindow *open(host::Application &app);
    void close(Entry &entry);

    std::map<const host::Application *, Entry> entries_;
    QPointer<RangePromptDialog> prompt_;
    const host::Application *promptOwner_ = nullptr;
    QString progressText_;
    int progressPercent_ = -1;
};

} // namespace veltrane::ui
