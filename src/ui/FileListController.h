// The buttons that fill and empty the file list: "Add Excel Files", "Clear List", "Add All Excel Files In Folder"
// and "Load Sample/Example Files".
#pragma once

#include "host/AppConfig.h"
#include "host/Messages.h"

#include <QObject>
#include <QString>

class QWidget;

namespace veltrane::ui {

class FileListWidget;

class FileListController : public QObject
{
    Q_OBJECT
public:
    FileListController(QWidget *window, FileListWidget *list, MessageSink &messages, BusyPointer &pointer,
                       Yielder &yielder, const AppConfig &config, const QString &programFolder,
                       QObject *parent = nullptr);

public slots:
    void PushButton1_Click(); // Add Excel Files
    void PushButton3_Click(); // Load Sample/Example Files
    void PushButton5_Click(); // Add All Excel Files In Folder
    void PushButton7_Click(); // Clear List

private:
    QWidget *window_;
    FileListWidget *list_;
    MessageSink &messages_;
    BusyPointer &pointer_;
    Yielder &yielder_;
    AppConfig config_;
    QString programFolder_;
};

} // namespace veltrane::ui
