// The real dialogs behind the file list's buttons.
#include "ListDialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace veltrane::ui {

// CR LF is replaced before a lone CR; in the other order "a\r\nb" would become "a\n\nb" with an
// empty line between. For example, "a\r\nb\rc" is shown as "a\nb\nc".
QString displayText(const QString &text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QStringList QtListDialogs::openFiles(QWidget *owner, const QString &title, const QString &filter)
{
    // Each returned path is turned to the platform's separators, so on Windows "C:/x/a.xlsx" is
    // returned as "C:\x\a.xlsx".
    QStringList names = QFileDialog::getOpenFileNames(owner, title, QString(), filter);
    for (QString &name : names)
        name = QDir::toNativeSeparators(name);
    return names;
}

QString QtListDialogs::askText(QWidget *owner, const QString &title, const QString &prompt, const QString &initial)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(owner, title, displayText(prompt), QLineEdit::Normal, initial, &ok);
    // On Cancel the typed text is dropped and the null string returned, so the caller sees Cancel
    // and an empty answer alike.
    return ok ? answer : QString();
}

QString QtListDialogs::browseFolder(QWidget *owner, const QString &title, const QString &initialFolder)
{
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, initialFolder, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return {};
    // Only file-system folders can be chosen; the result has no trailing separator except on a root.
    return QDir::toNativeSeparators(QDir::cleanPath(chosen));
}

bool QtListDialogs::askYesNo(QWidget *owner, const QString &title, const QString &question)
{
    QMessageBox box(QMessageBox::NoIcon, title, displayText(question), QMessageBox::Yes | QMessageBox::No, owner);
    // Any result but Yes gives false, including closing the box.
    return box.exec() == QMessageBox::Yes;
}

void QtListDialogs::openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

} // namespace veltrane::ui
