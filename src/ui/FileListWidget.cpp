// The file list widget. Minimal until drops, reordering and removal are built.
#include "FileListWidget.h"

namespace veltrane::ui {

FileListWidget::FileListWidget(BusyPointer &pointer, QWidget *parent) : QTreeWidget(parent), pointer_(pointer)
{
    setRootIsDecorated(false);
}

int FileListWidget::count() const
{
    return topLevelItemCount();
}

QString FileListWidget::item(int index) const
{
    return topLevelItem(index - 1)->text(0);
}

void FileListWidget::addItem(const QString &path)
{
    auto *item = new QTreeWidgetItem(this);
    item->setText(0, path);
}

} // namespace veltrane::ui
