// The dialogs the file list's buttons open: the file-open dialog, the extension prompt, the folder browser, the
// Yes/No question and the request to open a folder. Behind an interface so tests can script the answers.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace veltrane::ui {

class ListDialogs
{
public:
    virtual ~ListDialogs() = default;

    // The chosen files as full paths, in the order the dialog returns them; empty when cancelled.
    virtual QStringList openFiles(QWidget *owner, const QString &title, const QString &filter) = 0;

    // A one-line text prompt; the empty text when cancelled. A CR in prompt is shown as a line break.
    virtual QString askText(QWidget *owner, const QString &title, const QString &prompt, const QString &initial) = 0;

    // A folder chooser opening on initialFolder; the chosen folder without a trailing separator (a root keeps its
    // own), the empty text when cancelled.
    virtual QString browseFolder(QWidget *owner, const QString &title, const QString &initialFolder) = 0;

    // A Yes/No question without an icon; true for Yes.
    virtual bool askYesNo(QWidget *owner, const QString &title, const QString &question) = 0;

    // Opens a folder or a page with the desktop's default handler. The result is not examined.
    virtual void openUrl(const QUrl &url) = 0;
};

// The real dialogs: QFileDialog, QInputDialog, QMessageBox and QDesktopServices (never a shell command line).
class QtListDialogs : public ListDialogs
{
public:
    QStringList openFiles(QWidget *owner, const QString &title, const QString &filter) override;
    QString askText(QWidget *owner, const QString &title, const QString &prompt, const QString &initial) override;
    QString browseFolder(QWidget *owner, const QString &title, const QString &initialFolder) override;
    bool askYesNo(QWidget *owner, const QString &title, const QString &question) override;
    void openUrl(const QUrl &url) override;
};

// The prompt text as shown: CR LF and lone CR become line breaks.
QString displayText(const QString &text);

} // namespace veltrane::ui
