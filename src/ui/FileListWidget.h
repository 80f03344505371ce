// ListView1: the file list. Items are workbook paths; it takes drops of files and folders, reorders by dragging and
// removes the selected item on double-click or Delete unless a run or an import is active.
#pragma once

#include "host/AppConfig.h"
#include "host/Messages.h"

#include <QCursor>
#include <QPersistentModelIndex>
#include <QTreeWidget>

#include <memory>

class QMimeData;

namespace veltrane::ui {

class FileListWidget : public QTreeWidget
{
    Q_OBJECT
public:
    FileListWidget(BusyPointer &pointer, QWidget *parent = nullptr);
    ~FileListWidget() override;

    int count() const;
    QString item(int index) const;            // from 1; the empty text outside 1..count()
    void addItem(const QString &path);        // as the new last item
    bool contains(const QString &path) const; // an item with exactly this text (case-sensitive)

    // Removes the selected item unless the busy pointer shows; nothing when no item is selected.
    void removeSelected();
    // Removes every item unless the busy pointer shows.
    void clearList();

    // Adds what a drop of these local paths brings: a file as it is, a folder as every file below it (lock files
    // "~..." and hidden + archive files left out), breadth first. Paths that no longer exist add nothing.
    void addDroppedPaths(const QStringList &paths);
    // True when the data carries at least one local file or folder.
    static bool offersFiles(const QMimeData *data);

    // Where folder drops report the walk's errors and yield to the window system. Without this the walk reports
    // nowhere and yields through the event loop.
    void setWalkServices(MessageSink &messages, Yielder &yielder, const AppConfig &config);
    // The folder that holds the program; "drag.ico" is looked up there.
    void setProgramFolder(const QString &folder);

    // The drag state of the reordering, for inspection.
    bool buttonHeld() const { return buttonHeld_; }
    int draggedRow() const; // from 1; 0 when no item is dragged

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QCursor dragCursor();

    BusyPointer &pointer_;
    MessageSink *messages_ = nullptr;
    Yielder *yielder_ = nullptr;
    AppConfig config_;
    std::unique_ptr<MessageSink> quietMessages_;
    std::unique_ptr<Yielder> eventLoopYielder_;
    QString programFolder_;

    bool buttonHeld_ = false;
    QPersistentModelIndex dragged_; // invalid once its item is removed
    bool dragCursorLoaded_ = false;
    QCursor dragCursor_;
};

} // namespace veltrane::ui
