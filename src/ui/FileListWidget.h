// ListView1: the file list. Items are workbook paths; it takes drops of files and folders, reorders by dragging and
// removes the selected item on double-click or Delete unless a run or an import is active.
#pragma once

#include "host/Messages.h"

#include <QTreeWidget>

namespace veltrane::ui {

class FileListWidget : public QTreeWidget
{
    Q_OBJECT
public:
    FileListWidget(BusyPointer &pointer, QWidget *parent = nullptr);

    int count() const;
    QString item(int index) const; // from 1
    void addItem(const QString &path); // as the new last item

private:
    BusyPointer &pointer_;
};

} // namespace veltrane::ui
