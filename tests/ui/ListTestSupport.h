// Helpers of the file list tests: dialogs answered from a script that remember how they were asked, and small
// files written into temporary trees.
#pragma once

#include "host/Error.h"
#include "ui/ListDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <optional>

namespace veltrane::testing {

class ScriptedListDialogs : public ui::ListDialogs
{
public:
    struct Asked
    {
        QString title;
        QString text;
        QString initial;
    };

    QStringList openFiles(QWidget *, const QString &title, const QString &filter) override
    {
        askedTitle = title;
        askedFilter = filter;
        if (openFailure)
            throw *openFailure;
        return chosen;
    }
    QString askText(QWidget *, const QString &title, const QString &prompt, const QString &initial) override
    {
        prompts.append({title, prompt, initial});
        if (promptFailure)
            throw *promptFailure;
        return extension;
    }
    QString browseFolder(QWidget *, const QString &title, const QString &initialFolder) override
    {
        browses.append({title, QString(), initialFolder});
        if (browseFailure)
            throw *browseFailure;
        return folder;
    }
    bool askYesNo(QWidget *, const QString &title, const QString &question) override
    {
        questions.append(title + "|" + question);
        return answerYes;
    }
    void openUrl(const QUrl &url) override { opened.append(url); }

    // The file dialog.
    QStringList chosen;
    std::optional<Error> openFailure;
    QString askedTitle;
    QString askedFilter;
    // The extension prompt and the folder dialog.
    QString extension;
    QString folder;
    std::optional<Error> promptFailure;
    std::optional<Error> browseFailure;
    QList<Asked> prompts;
    QList<Asked> browses;
    // The Yes/No question and the folder it opens.
    bool answerYes = false;
    QStringList questions;
    QList<QUrl> opened;
};

// A one-byte file, its folders made as needed.
inline void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace veltrane::testing
