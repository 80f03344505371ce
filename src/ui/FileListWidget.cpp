// The file list: removal, drops of files and folders, and reordering by dragging an item's text through the list.
#include "FileListWidget.h"

#include "files/AddFolder.h"
#include "host/ErrorTrap.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

namespace veltrane::ui {

namespace {

// A drag scrolls the list up while the pointer is less than this far below the list's top, down while it is more
// than the second distance below it. The rows were once fixed on the screen for the window centred on a 768-row
// screen, where the list's top stands at row 223 (rows 305 and 364); measured from the list they hold wherever the
// window stands.
constexpr int kScrollUpAboveOffset = 305 - 223;
constexpr int kScrollDownBelowOffset = 364 - 223;

class QuietMessages : public MessageSink
{
public:
    MessageResult show(const std::string &, const std::string &, MessageIcon, MessageButtons buttons) override
    {
        return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
    }
};

class EventLoopYielder : public Yielder
{
public:
    void yield() override { QCoreApplication::processEvents(); }
};

QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths;
}

} // namespace

FileListWidget::FileListWidget(BusyPointer &pointer, QWidget *parent)
    : QTreeWidget(parent), pointer_(pointer), quietMessages_(std::make_unique<QuietMessages>()),
      eventLoopYielder_(std::make_unique<EventLoopYielder>()), programFolder_(QCoreApplication::applicationDirPath())
{
    messages_ = quietMessages_.get();
    yielder_ = eventLoopYielder_.get();
    setObjectName(QStringLiteral("fileListTreeWidget"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    // The one column keeps the width it is given; it does not stretch to fill the view.
    header()->setStretchLastSection(false);
    setDragEnabled(false); // items are reordered by the mouse handlers, never dragged out of the list
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setMouseTracking(true);
    setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to right and "
                              "out of window to reveal full names."));
}

FileListWidget::~FileListWidget() = default;

int FileListWidget::count() const
{
    return topLevelItemCount();
}

QString FileListWidget::item(int index) const
{
    const QTreeWidgetItem *entry = topLevelItem(index - 1);
    return entry != nullptr ? entry->text(0) : QString();
}

void FileListWidget::addItem(const QString &path)
{
    auto *entry = new QTreeWidgetItem;
    entry->setText(0, path);
    addTopLevelItem(entry);
}

bool FileListWidget::contains(const QString &path) const
{
    bool found = false;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->text(0) == path)
            found = true;
    }
    return found;
}

void FileListWidget::removeSelected()
{
    if (pointer_.isBusy() || topLevelItemCount() == 0)
        return;
    const QList<QTreeWidgetItem *> selected = selectedItems();
    if (selected.isEmpty())
        return;
    delete takeTopLevelItem(indexOfTopLevelItem(selected.first()));
}

void FileListWidget::clearList()
{
    if (!pointer_.isBusy())
        clear();
}

void FileListWidget::setWalkServices(MessageSink &messages, Yielder &yielder, const AppConfig &config)
{
    messages_ = &messages;
    yielder_ = &yielder;
    config_ = config;
}

void FileListWidget::setProgramFolder(const QString &folder)
{
    programFolder_ = folder;
    dragCursorLoaded_ = false;
}

int FileListWidget::draggedRow() const
{
    return dragged_.isValid() ? dragged_.row() + 1 : 0;
}

bool FileListWidget::offersFiles(const QMimeData *data)
{
    return !localPaths(data).isEmpty();
}

void FileListWidget::addDroppedPaths(const QStringList &paths)
{
    files::WalkServices services{*messages_, *yielder_, config_};
    ErrorTrap trap(locationTag("Form1", "ListView1_OLEDragDrop"), *messages_, config_);
    for (const QString &path : paths) {
        // A path that vanished before the drop arrived is neither a file nor a folder: it adds nothing.
        if (files::fileAttributes(path) < 0)
            continue;
        if (!files::IsFolder(path)) {
            addItem(path);
            continue;
        }
        // Every file below the folder, whatever its extension, by the same rules as the folder import.
        files::addFolderItems(path, QStringLiteral("*.*"), services, trap,
                              [this](const QString &item) { addItem(item); });
    }
}

QCursor FileListWidget::dragCursor()
{
    if (!dragCursorLoaded_) {
        dragCursorLoaded_ = true;
        const QPixmap image(programFolder_ + QStringLiteral("/drag.ico"));
        dragCursor_ = image.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(image);
    }
    return dragCursor_;
}

void FileListWidget::mousePressEvent(QMouseEvent *event)
{
    buttonHeld_ = true;
    if (itemAt(event->position().toPoint()) == nullptr) {
        // A press beside the items keeps the selection, so a double-click anywhere removes the selected item.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
    // An item was clicked: it becomes the dragged item, and the list shows the drag pointer while the button is held.
    viewport()->setCursor(dragCursor());
    setDragEnabled(false);
    const QList<QTreeWidgetItem *> selected = selectedItems();
    dragged_ = selected.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(indexFromItem(selected.first()));
}

void FileListWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!pointer_.isBusy())
        pointer_.setBusy(false); // the window's default pointer, replacing any hover pointer
    if (!buttonHeld_) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    QTreeWidgetItem *under = itemAt(event->position().toPoint());
    if (under == nullptr || !dragged_.isValid())
        return;
    QTreeWidgetItem *dragged = itemFromIndex(dragged_);
    if (dragged == nullptr || dragged == under || dragged->text(0) == under->text(0))
        return; // two items with the same path are never swapped

    // The texts move; the two positions stay, and the items between them are not touched.
    const QString draggedText = dragged->text(0);
    dragged->setText(0, under->text(0));
    under->setText(0, draggedText);
    setCurrentItem(under);
    dragged_ = QPersistentModelIndex(indexFromItem(under));

    // Near the list's top or its bottom it scrolls to show the neighbour in that direction.
    const double offset = event->globalPosition().y() - mapToGlobal(QPoint(0, 0)).y();
    if (offset < kScrollUpAboveOffset) {
        if (QTreeWidgetItem *before = itemAbove(under))
            scrollToItem(before);
    } else if (offset > kScrollDownBelowOffset) {
        if (QTreeWidgetItem *after = itemBelow(under))
            scrollToItem(after);
    }
}

void FileListWidget::mouseReleaseEvent(QMouseEvent *event)
{
    buttonHeld_ = false;
    viewport()->setCursor(Qt::ArrowCursor);
    QTreeWidget::mouseReleaseEvent(event);
}

void FileListWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Anywhere on the list: the selected item goes, wherever the click landed.
    removeSelected();
    event->accept();
}

void FileListWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        removeSelected(); // whatever Shift, Ctrl and Alt are doing
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void FileListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (offersFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (offersFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileListWidget::dropEvent(QDropEvent *event)
{
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    addDroppedPaths(paths);
}

} // namespace veltrane::ui
