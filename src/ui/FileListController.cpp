// The file list's buttons: adding through the file dialog, clearing, importing a folder and loading the samples.
// Each click traps its own errors and reports them with the click's location tag and the failing step's line.
#include "FileListController.h"

#include "FileListWidget.h"
#include "files/AddFolder.h"
#include "files/Samples.h"
#include "host/ErrorTrap.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace veltrane::ui {

namespace {

QString separator()
{
    return QString(QDir::separator());
}

// True when the path's last-modified date and time can be read; false for whatever reason it cannot.
bool PathExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}

// The folder part of a chosen path as the file dialog reports it (a root keeps its own separator).
QString folderOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

int fileDialogResultLength(const QStringList &chosenPaths)
{
    if (chosenPaths.isEmpty())
        return 0;
    if (chosenPaths.size() == 1)
        return int(chosenPaths.first().size());
    qsizetype length = folderOf(chosenPaths.first()).size();
    for (const QString &path : chosenPaths)
        length += 1 + nameOf(path).size();
    return int(std::min<qsizetype>(length, std::numeric_limits<int>::max()));
}

bool IsInFileList(const FileListWidget &list, const QString &text)
{
    return list.contains(text);
}

FileListController::FileListController(QWidget *window, FileListWidget *list, MessageSink &messages,
                                       BusyPointer &pointer, Yielder &yielder, const AppConfig &config,
                                       const QString &sampleHome, QObject *parent)
    : QObject(parent), window_(window), list_(list), messages_(messages), pointer_(pointer), yielder_(yielder),
      config_(config), sampleHome_(sampleHome), qtDialogs_(std::make_unique<QtListDialogs>()),
      dialogs_(qtDialogs_.get())
{
    // Folder drops walk with the window's reports and yields.
    list_->setWalkServices(messages_, yielder_, config_);
}

FileListController::~FileListController() = default;

void FileListController::setDialogs(ListDialogs *dialogs)
{
    dialogs_ = dialogs != nullptr ? dialogs : qtDialogs_.get();
}

QString FileListController::title() const
{
    return QString::fromStdString(applicationTitle());
}

void FileListController::PushButton1_Click()
{
    ErrorTrap trap(locationTag("Form1", "PushButton1_Click"), messages_, config_);
    QStringList chosen;
    trap.step(108, [&] { chosen = dialogs_->openFiles(window_, texts::AddFilesTitle, texts::ExcelFilesFilter); });
    if (fileDialogResultLength(chosen) > kFileDialogResultLimit) {
        // The dialog's result would not fit its buffer: nothing is added.
        messages_.show(texts::TooManyFiles.toStdString(), title().toStdString(), MessageIcon::None, MessageButtons::Ok);
        return;
    }
    if (trap.test(110, [&] { return chosen.isEmpty(); }))
        return; // cancelled
    if (chosen.size() == 1) {
        trap.step(116, [&] { list_->addItem(chosen.first()); }); // exactly as the dialog returned it
        return;
    }
    for (const QString &path : chosen) {
        QString full;
        trap.step(126, [&] { full = folderOf(path) + separator() + nameOf(path); });
        trap.step(128, [&] { list_->addItem(files::NormalizePath(full)); });
    }
}

void FileListController::PushButton7_Click()
{
    ErrorTrap trap(locationTag("Form1", "PushButton7_Click"), messages_, config_);
    trap.step(100, [&] { list_->clearList(); });
}

void FileListController::PushButton5_Click()
{
    ErrorTrap trap(locationTag("Form1", "PushButton5_Click"), messages_, config_);

    QString extension;
    trap.step(100, [&] {
        extension = dialogs_->askText(window_, title(), texts::ExtensionPrompt,
                                      settings_.read(files::keys::Extension, texts::DefaultExtension));
    });
    if (trap.test(102, [&] { return extension.isEmpty(); }))
        return; // cleared or cancelled: nothing stored
    trap.step(104, [&] { settings_.write(files::keys::Extension, extension); });

    QString folder;
    trap.step(106, [&] {
        folder = dialogs_->browseFolder(window_, texts::SelectFolderTitle,
                                        settings_.read(files::keys::LastFolder, QString()));
    });
    if (trap.test(108, [&] { return folder.isEmpty(); }))
        return;
    trap.step(110, [&] { settings_.write(files::keys::LastFolder, folder); });

    trap.step(112, [&] { pointer_.setBusy(true); });
    files::WalkServices services{messages_, yielder_, config_};
    files::addFolderItems(folder, QStringLiteral("*.") + extension, services, trap,
                          [this](const QString &item) { list_->addItem(item); });
    trap.step(134, [&] { pointer_.setBusy(false); });
}

void FileListController::PushButton3_Click()
{
    ErrorTrap trap(locationTag("Form1", "PushButton3_Click"), messages_, config_);
    // A failure anywhere in the loading ends it there; the items added so far stay.
    trap.step(100, [&] { LoadSampleFiles(); });
}

void FileListController::LoadSampleFiles()
{
    const QStringList entries = files::recordedSampleFiles(settings_);
    for (const QString &entry : entries) {
        if (PathExists(entry) && !IsInFileList(*list_, entry))
            list_->addItem(entry);
    }
    if (dialogs_->askYesNo(window_, title(), texts::OpenSamplesQuestion))
        dialogs_->openUrl(QUrl::fromLocalFile(files::sampleFolder(sampleHome_) + separator()));
}

} // namespace veltrane::ui
