// The buttons that fill and empty the file list: "Add Excel Files", "Clear List", "Add All Excel Files In Folder"
// and "Load Sample/Example Files".
#pragma once

#include "ListDialogs.h"
#include "files/Settings.h"
#include "host/AppConfig.h"
#include "host/Messages.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace veltrane::ui {

class FileListWidget;

// The texts the buttons show.
namespace texts {
inline const QString AddFilesTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
inline const QString ExcelFilesFilter = QStringLiteral("Excel Files (*.xl*)");
inline const QString TooManyFiles =
    QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");
inline const QString ExtensionPrompt = QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all "
                                                      "txt files, doc for all doc files, etc.)");
inline const QString DefaultExtension = QStringLiteral("xl*");
inline const QString SelectFolderTitle = QStringLiteral("Please select folder:");
inline const QString OpenSamplesQuestion =
    QStringLiteral("Would you like this software to open the folder where these sample files are stored (so that "
                   "you can view them before working with them)?");
} // namespace texts

// The file dialog hands back at most this many characters: the folder and the names, each followed by a NUL.
constexpr int kFileDialogResultLimit = 30000;

// The length of the dialog's result for these chosen paths: a single path alone; several as the folder followed
// by each name, NUL-separated.
int fileDialogResultLength(const QStringList &chosenPaths);

class FileListController : public QObject
{
    Q_OBJECT
public:
    FileListController(QWidget *window, FileListWidget *list, MessageSink &messages, BusyPointer &pointer,
                       Yielder &yielder, const AppConfig &config, const QString &sampleHome,
                       QObject *parent = nullptr);
    ~FileListController() override;

    // Replaces the real dialogs (tests script them). The controller does not take ownership; nullptr restores
    // the real dialogs.
    void setDialogs(ListDialogs *dialogs);

public slots:
    void PushButton1_Click(); // Add Excel Files
    void PushButton3_Click(); // Load Sample/Example Files
    void PushButton5_Click(); // Add All Excel Files In Folder
    void PushButton7_Click(); // Clear List

private:
    void LoadSampleFiles();
    QString title() const;

    QWidget *window_;
    FileListWidget *list_;
    MessageSink &messages_;
    BusyPointer &pointer_;
    Yielder &yielder_;
    AppConfig config_;
    QString sampleHome_; // the folder whose "Samples" the sample button adds from and offers to open
    files::Settings settings_;
    std::unique_ptr<ListDialogs> qtDialogs_;
    ListDialogs *dialogs_;
};

// True when an item of the list has exactly this text.
bool IsInFileList(const FileListWidget &list, const QString &text);

} // namespace veltrane::ui
