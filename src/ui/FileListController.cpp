// The file list's buttons. Placeholder until they are built.
#include "FileListController.h"

#include "FileListWidget.h"

namespace veltrane::ui {

FileListController::FileListController(QWidget *window, FileListWidget *list, MessageSink &messages,
                                       BusyPointer &pointer, Yielder &yielder, const AppConfig &config,
                                       const QString &programFolder, QObject *parent)
    : QObject(parent), window_(window), list_(list), messages_(messages), pointer_(pointer), yielder_(yielder),
      config_(config), programFolder_(programFolder)
{
}

void FileListController::PushButton1_Click() {}
void FileListController::PushButton3_Click() {}
void FileListController::PushButton5_Click() {}
void FileListController::PushButton7_Click()
{
    if (!pointer_.isBusy())
        list_->clear();
}

} // namespace veltrane::ui
