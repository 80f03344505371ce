// The file list: removal and clearing (refused while busy), the drop check, drops of files and folders, reordering
// by dragging with its scrolling rule, the drag pointer, and "Add Excel Files" with its result limit.
#include "host/Error.h"
#include "ui/FileListController.h"
#include "ui/FileListWidget.h"
#include "ui/ListDialogs.h"
#include "ListTestSupport.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace veltrane;
using namespace veltrane::ui;

namespace {

using veltrane::testing::FlagPointer;
using veltrane::testing::NoYield;
using veltrane::testing::RecordingMessages;
using veltrane::testing::ScriptedListDialogs;
using veltrane::testing::writeFile;

// The list with its drag-and-drop handlers in reach: drag events sent through the application would need a drag
// in progress.
class DropTarget : public FileListWidget
{
public:
    using FileListWidget::dragEnterEvent;
    using FileListWidget::dragMoveEvent;
    using FileListWidget::dropEvent;
    using FileListWidget::FileListWidget;
};

// Collects the list's texts in order by asking item() for positions 1 to count(), so the result
// compares directly with a QStringList of expected paths.
QStringList listed(const FileListWidget &list)
{
    QStringList result;
    for (int i = 1; i <= list.count(); ++i)
        result.append(list.item(i));
    return result;
}

// Replaces whatever the list holds with the given paths, so a case starts from a known list
// whatever init or an earlier step left in it.
void fill(FileListWidget &list, const QStringList &paths)
{
    list.clear();
    for (const QString &path : paths)
        list.addItem(path);
}

// Rows here count from 1, as in the scripts and tables. Row 3 becomes topLevelItem(2). The centre
// of its visual rectangle is in viewport coordinates, which is what mouse() expects.
QPoint rowCenter(const FileListWidget &list, int row)
{
    return list.visualItemRect(list.topLevelItem(row - 1)).center();
}

// A mouse event on the list's viewport; screenY is the pointer's row on the screen, which the scrolling rule reads.
// belowListTop: the pointer's screen row counted from the list's top on the screen (the drag scrolls nothing from
// 82 to 141).
void mouse(FileListWidget &list, QEvent::Type type, QPoint at, int belowListTop = 110,
           Qt::MouseButton button = Qt::LeftButton)
{
    // A release carries no held buttons, while a press or double-click carries the button it
    // presses.
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // A move reports the button as held only while the list says one is held, so moves after a
    // release arrive with no button, as a real pointer would send them.
    if (type == QEvent::MouseMove && !list.buttonHeld())
        held = Qt::NoButton;
    // The viewport point `at` picks the item under the pointer, while the screen y is the list's
    // top on the screen plus belowListTop. The scrolling rule can then be fed any screen row
    // without moving off the item. The default of 110 lies inside 82 to 141, so ordinary drags
    // never scroll.
    const QPointF screen(list.viewport()->mapToGlobal(at).x(), list.mapToGlobal(QPoint(0, 0)).y() + belowListTop);
    // As Qt reports moves, a move names no button of its own; the held state travels only in the
    // buttons argument.
    QMouseEvent event(type, QPointF(at), screen, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    // QAbstractItemView takes its mouse input on the viewport, so the event goes there and not to
    // the list itself.
    QApplication::sendEvent(list.viewport(), &event);
}

// Builds drag data with one local-file URL per path. The caller owns the returned object;
// dropFilesAndFolders wraps it in a unique_ptr.
QMimeData *fileDrag(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

} // namespace

// Each slot runs on a fresh DropTarget made in init and destroyed in cleanup. User settings are
// redirected once, for the whole run.
class FileListTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir_.isValid());
        // Sends user-scope INI settings to the temporary folder, so anything the list or
        // controller stores stays out of the real user settings. It only affects QSettings objects
        // made afterwards, so it must run before any test.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
    }

    void init()
    {
        // pointer_ outlives each test, and several cases set busy, so it is cleared before the
        // next list is built on it.
        pointer_.busy = false;
        list_ = std::make_unique<DropTarget>(pointer_);
        // A 150-pixel-high list is short enough that 100 items scroll, while the removal and
        // reorder cases rely on free space below a few rows. Waiting for exposure gives
        // visualItemRect real geometry.
        list_->resize(400, 150);
        list_->show();
        QVERIFY(QTest::qWaitForWindowExposed(list_.get()));
    }

    // Dropping the list between test functions keeps items, selection and a held button from
    // carrying over.
    void cleanup() { list_.reset(); }

    // "selected" is a row counted from 1. "action" is a text that removal() reads: the
    // "double-click" prefix, its "item" or "empty" ending, and the modifier names it contains.
    void removal_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("selected"); // 0: nothing selected
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expected");

        const QStringList withoutThird{"p1", "p2", "p4", "p5"};
        const QStringList all{"p1", "p2", "p3", "p4", "p5"};
        QTest::newRow("empty list, double-click") << 0 << 0 << false << "double-click item" << QStringList();
        QTest::newRow("empty list, Delete") << 0 << 0 << false << "Delete" << QStringList();
        QTest::newRow("double-click on the third") << 5 << 3 << false << "double-click item" << withoutThird;
        // A double-click below the rows still removes the third item, so the removal acts on the
        // selected item, not on the point clicked.
        QTest::newRow("double-click below the items") << 5 << 3 << false << "double-click empty" << withoutThird;
        QTest::newRow("Delete") << 5 << 3 << false << "Delete" << withoutThird;
        QTest::newRow("Shift+Delete") << 5 << 3 << false << "Shift+Delete" << withoutThird;
        QTest::newRow("Ctrl+Alt+Delete") << 5 << 3 << false << "Ctrl+Alt+Delete" << withoutThird;
        // With five items and no selection, Delete removes nothing.
        QTest::newRow("nothing selected") << 5 << 0 << false << "Delete" << all;
        // While busy is set, neither a double-click nor Delete removes anything.
        QTest::newRow("busy, double-click") << 5 << 3 << true << "double-click item" << all;
        QTest::newRow("busy, Delete") << 5 << 3 << true << "Delete" << all;
    }

    void removal()
    {
        QFETCH(int, items);
        QFETCH(int, selected);
        QFETCH(bool, busy);
        QFETCH(QString, action);
        QFETCH(QStringList, expected);

        FileListWidget &list = *list_;
        for (int i = 1; i <= items; ++i)
            list.addItem(QStringLiteral("p%1").arg(i));
        if (selected > 0)
            list.setCurrentItem(list.topLevelItem(selected - 1));
        else
            list.clearSelection();
        pointer_.busy = busy;

        // An item double-click aims at the centre of the selected row; otherwise the point is 5
        // pixels above the viewport's bottom, below the rows.
        if (action.startsWith(QLatin1String("double-click"))) {
            // The whole sequence a double-click delivers: press, release, double-click, release.
            const QPoint at = action.endsWith(QLatin1String("item")) && selected > 0
                                  ? rowCenter(list, selected)
                                  : QPoint(20, list.viewport()->height() - 5);
            mouse(list, QEvent::MouseButtonPress, at);
            mouse(list, QEvent::MouseButtonRelease, at);
            mouse(list, QEvent::MouseButtonDblClick, at);
            mouse(list, QEvent::MouseButtonRelease, at);
        } else {
            // "Shift" in the action adds Shift, and "Ctrl" adds both Control and Alt.
            // "Ctrl+Alt+Delete" therefore presses Control+Alt, and plain "Delete" presses no
            // modifier; every one of them removes the third item.
            Qt::KeyboardModifiers modifiers;
            if (action.contains(QLatin1String("Shift")))
                modifiers |= Qt::ShiftModifier;
            if (action.contains(QLatin1String("Ctrl")))
                modifiers |= Qt::ControlModifier | Qt::AltModifier;
            QTest::keyClick(&list, Qt::Key_Delete, modifiers);
        }
        QCOMPARE(listed(list), expected);
    }

    void clearList_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("left");
        QTest::newRow("idle") << false << 0;
        QTest::newRow("busy") << true << 3;
    }

    // "left" is how many of the three items survive: none when idle, all three when busy.
    void clearList()
    {
        QFETCH(bool, busy);
        QFETCH(int, left);
        RecordingMessages messages;
        NoYield yielder;
        // The controller gets a null first argument, the shown list, the recording message sink,
        // the shared pointer, a NoYield, a default AppConfig and an empty string.
        FileListController controller(nullptr, list_.get(), messages, pointer_, yielder, AppConfig{}, QString());
        fill(*list_, {"a", "b", "c"});
        pointer_.busy = busy;
        // Whether the clear goes through or is refused, no message is shown; the check below holds
        // for both rows.
        controller.PushButton7_Click();
        QCOMPARE(list_->count(), left);
        QVERIFY(messages.shown.isEmpty());
    }

    // Only local-file URLs are taken. Plain text holding a path, or a URL that is not a local
    // file, is refused.
    void dropCheck_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("local files") << QList<QUrl>{QUrl::fromLocalFile("/data/a.xlsx")} << QString() << true;
        QTest::newRow("plain text") << QList<QUrl>{} << QStringLiteral("/data/a.xlsx") << false;
        QTest::newRow("web address only") << QList<QUrl>{QUrl("https://example.com/a.xlsx")} << QString() << false;
    }

    void dropCheck()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QMimeData data;
        // A format is set only when given, so the "plain text" row carries no URL list at all.
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Ignoring first means isAccepted() afterwards shows only what the handler decided, not
        // the event's starting state.
        enter.ignore();
        list_->dragEnterEvent(&enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // The move gets the same decision as the entry; without accepting moves, a drag that
        // entered would still not be droppable.
        QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        move.ignore();
        list_->dragMoveEvent(&move);
        QCOMPARE(move.isAccepted(), accepted);
    }

    // A dropped file comes in unchanged; a dropped folder brings every file below it (lock files left out, any
    // extension), its own files first, then level by level; two folders come one after the other, each once.
    void dropFilesAndFolders()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // ~$book.xlsx is a lock file that must stay out, while README shows that a file without an
        // extension still comes in.
        for (const char *name : {"loose.txt", "D/book.xlsx", "D/~$book.xlsx", "D/notes.txt", "D/README",
                                 "D/sub/inner.xlsx", "D/sub/deeper/last.csv", "E/e.xlsx"})
            writeFile(root + "/" + name);

        // An existing entry shows that dropped paths are appended after what is listed.
        fill(*list_, {"already listed"});
        // QDropEvent does not take the data, so the test owns it for the whole drop.
        std::unique_ptr<QMimeData> data(fileDrag({root + "/loose.txt", root + "/D", root + "/E"}));
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        list_->dropEvent(&drop);
        QVERIFY(drop.isAccepted());

        const QStringList items = listed(*list_);
        // The count of 8 is the existing entry, loose.txt, D's three own files (the lock file left
        // out), inner.xlsx, last.csv and e.xlsx.
        QCOMPARE(items.size(), 8);
        QCOMPARE(items.mid(0, 2), (QStringList{"already listed", root + "/loose.txt"}));
        // D's own three files are compared as a set, since the test does not fix their order
        // within the folder. Everything after them is compared in order: D/sub, then D/sub/deeper,
        // then E.
        const QStringList own = items.mid(2, 3);
        QCOMPARE(QSet<QString>(own.begin(), own.end()),
                 (QSet<QString>{root + "/D/book.xlsx", root + "/D/notes.txt", root + "/D/README"}));
        QCOMPARE(items.mid(5),
                 (QStringList{root + "/D/sub/inner.xlsx", root + "/D/sub/deeper/last.csv", root + "/E/e.xlsx"}));
    }

    // A path that is gone by the time it is dropped adds nothing, and the list keeps working.
    void dropOfVanishedPath()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/kept.xlsx");
        // gone.xlsx is never written, so only kept.xlsx exists when the paths are added.
        list_->addDroppedPaths({dir.path() + "/gone.xlsx", dir.path() + "/kept.xlsx"});
        QCOMPARE(listed(*list_), QStringList{dir.path() + "/kept.xlsx"});
    }

    // Scripts of "p<row>" (press on an item; "pE" beside the items), "m<row>" (move over an item), "r" (release)
    // and "d" (Delete). selected 0: not checked.
    void reorder_data()
    {
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("selected");

        const QStringList abc{"A", "B", "C"};
        // Each row the dragged item passes swaps it with that row. A starts at 1; over row 2 the
        // list becomes B A C, and over row 3 it becomes B C A. The selection follows A to row 3.
        QTest::newRow("down over each item") << abc << "p1 m2 m3 r" << QStringList{"B", "C", "A"} << 3;
        // A move straight to row 3 swaps A with C and leaves B in place: C B A.
        QTest::newRow("jump from first to third") << abc << "p1 m3 r" << QStringList{"C", "B", "A"} << 3;
        QTest::newRow("up over each item") << abc << "p3 m2 m1 r" << QStringList{"C", "A", "B"} << 1;
        QTest::newRow("back and forth") << abc << "p1 m2 m1 r" << abc << 1;
        // Over row 2 the texts are equal, so nothing moves and the dragged A stays at row 1. Over
        // row 3 it swaps with B, giving B A A.
        QTest::newRow("equal texts are never swapped")
            << QStringList{"A", "A", "B"} << "p1 m2 m3 r" << QStringList{"B", "A", "A"} << 3;
        // After the release, mouse() sends the moves with no button, so the order stays and row 1
        // stays selected from the press.
        QTest::newRow("moves after the release change nothing") << abc << "p1 r m2 m3" << abc << 1;
        // B is pressed and released. The press on empty space does not replace it, so the move
        // over row 3 still swaps B with C: A C B.
        QTest::newRow("a press on empty space keeps the dragged item")
            << abc << "p2 r pE m3 r" << QStringList{"A", "C", "B"} << 3;
        // After Delete removes the selected A, a move over row 2 changes nothing, leaving B C; the
        // selection is not checked.
        QTest::newRow("a removed dragged item is forgotten") << abc << "p1 r d pE m2 r" << QStringList{"B", "C"} << 0;
    }

    void reorder()
    {
        QFETCH(QStringList, start);
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        QFETCH(int, selected);

        FileListWidget &list = *list_;
        fill(list, start);
        QPoint last;
        for (const QString &step : script.split(' ')) {
            const QChar kind = step.at(0);
            // "d" is a Delete key press on the list, with no modifiers.
            if (kind == 'd') {
                QTest::keyClick(&list, Qt::Key_Delete);
                continue;
            }
            // "r" releases at the last point pressed or moved to, and the list must then report no
            // held button.
            if (kind == 'r') {
                mouse(list, QEvent::MouseButtonRelease, last);
                QVERIFY(!list.buttonHeld());
                continue;
            }
            // "pE" and similar steps aim 5 pixels above the viewport's bottom, below the rows; any
            // other step aims at the centre of the row number after its letter.
            last = step.at(1) == 'E' ? QPoint(20, list.viewport()->height() - 5) : rowCenter(list, step.mid(1).toInt());
            mouse(list, kind == 'p' ? QEvent::MouseButtonPress : QEvent::MouseMove, last);
        }
        QCOMPARE(listed(list), expected);
        if (selected > 0)
            QCOMPARE(list.indexOfTopLevelItem(list.currentItem()) + 1, selected);
    }

    // While dragging, a pointer high in the list shows the item before, low in the list the item after; from 82 to
    // 141 rows below the list's top nothing scrolls, wherever the window stands on the screen.
    void reorderScrolls_data()
    {
        QTest::addColumn<int>("windowTop");
        QTest::addColumn<bool>("towardsTop");
        QTest::addColumn<int>("belowListTop");
        QTest::addColumn<int>("direction");
        // The same cases run with the window at the top of the screen and at y 620. This checks
        // that the rule reads the pointer's distance from the list's top, not its absolute screen
        // row.
        for (int windowTop : {0, 620}) {
            const QByteArray where = windowTop == 0 ? "window at the top" : "window low on the screen";
            // Going down, 142 below the list's top scrolls and 141 does not. Going up, 81 scrolls
            // and 82 does not. A pointer high during a downward drag, or low during an upward one,
            // does not scroll.
            QTest::newRow(where + ", down, 142") << windowTop << false << 142 << 1;
            QTest::newRow(where + ", down, 141") << windowTop << false << 141 << 0;
            QTest::newRow(where + ", down, pointer high") << windowTop << false << 20 << 0;
            QTest::newRow(where + ", up, 81") << windowTop << true << 81 << -1;
            QTest::newRow(where + ", up, 82") << windowTop << true << 82 << 0;
            QTest::newRow(where + ", up, pointer low") << windowTop << true << 300 << 0;
        }
    }

    void reorderScrolls()
    {
        QFETCH(int, windowTop);
        QFETCH(bool, towardsTop);
        QFETCH(int, belowListTop);
        QFETCH(int, direction);

        FileListWidget &list = *list_;
        QStringList paths;
        // 100 items make the list scroll in both directions.
        for (int i = 1; i <= 100; ++i)
            paths.append(QStringLiteral("item %1").arg(i));
        fill(list, paths);
        // Row 50 (index 49) is scrolled to the top, leaving rows hidden both above and below.
        list.scrollToItem(list.topLevelItem(49), QAbstractItemView::PositionAtTop);
        const int top = 50;
        // topLevelItem(bottom) is row bottom + 1, so the loop stops at the first row that is not
        // shown whole, and `bottom` ends as the last row that is.
        int bottom = top;
        while (list.visualItemRect(list.topLevelItem(bottom)).bottom() < list.viewport()->height())
            ++bottom; // the last row shown whole
        // The drag needs at least two visible rows to move between.
        QVERIFY(bottom > top);
        const int before = list.verticalScrollBar()->value();

        // Only the window's screen position changes. The list's own geometry, and so rowCenter,
        // stay the same.
        list.move(list.x(), windowTop);
        // An upward case drags from the bottom row to the top row; a downward case drags the other
        // way.
        const int from = towardsTop ? bottom : top;
        const int to = towardsTop ? top : bottom;
        mouse(list, QEvent::MouseButtonPress, rowCenter(list, from), belowListTop);
        mouse(list, QEvent::MouseMove, rowCenter(list, to), belowListTop);
        mouse(list, QEvent::MouseButtonRelease, rowCenter(list, to), belowListTop);

        // Row `to` holding "item <from>" shows the drag happened, so a zero scroll is the rule's
        // decision and not a missed drag.
        QCOMPARE(list.item(to), QStringLiteral("item %1").arg(from)); // the drag itself happened
        const int after = list.verticalScrollBar()->value();
        // Only the sign of the scroll bar change is compared, against the expected -1, 0 or 1.
        QCOMPARE(after > before ? 1 : after < before ? -1 : 0, direction);
    }

    // The list shows "drag.ico" from the program folder while an item is held, the arrow without it or after.
    void dragPointer_data()
    {
        QTest::addColumn<bool>("iconPresent");
        QTest::addColumn<int>("heldShape");
        QTest::newRow("with drag.ico") << true << int(Qt::BitmapCursor);
        QTest::newRow("without drag.ico") << false << int(Qt::ArrowCursor);
    }

    void dragPointer()
    {
        QFETCH(bool, iconPresent);
        QFETCH(int, heldShape);
        QTemporaryDir programFolder;
        if (iconPresent) {
            // The case relies on Qt writing an ICO file, and the save check stops it if that
            // fails.
            QImage image(32, 32, QImage::Format_ARGB32);
            image.fill(Qt::darkBlue);
            QVERIFY(image.save(programFolder.path() + "/drag.ico", "ICO"));
        }
        FileListWidget &list = *list_;
        // The program folder is set before the press, since the held pointer is taken from
        // drag.ico in that folder.
        list.setProgramFolder(programFolder.path());
        fill(list, {"A", "B"});
        mouse(list, QEvent::MouseButtonPress, rowCenter(list, 1));
        // A pointer made from an image reports Qt::BitmapCursor, so that shape shows the icon was
        // loaded; without the file the list keeps the arrow.
        QCOMPARE(int(list.viewport()->cursor().shape()), heldShape);
        mouse(list, QEvent::MouseButtonRelease, rowCenter(list, 1));
        // In both cases the release brings back the arrow.
        QCOMPARE(list.viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    void addExcelFiles_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("tooMany");

        const QString sep = QDir::separator();
        // The path comes in exactly as the dialog returned it, doubled slash included.
        QTest::newRow("one file, exactly as returned")
            << QStringList{"/data//books/one.xlsx"} << QStringList{"/data//books/one.xlsx"} << false;
        QTest::newRow("three files in the root")
            << QStringList{"/a.xlsx", "/b.xlsx", "/c.xlsx"} << QStringList{"/a.xlsx", "/b.xlsx", "/c.xlsx"} << false;
        QTest::newRow("two files in a folder")
            << QStringList{"/data/x.xlsm", "/data/y.xls"} << QStringList{"/data/x.xlsm", "/data/y.xls"} << false;
        // An empty choice stands for a cancelled dialog: nothing is added and no message is shown.
        QTest::newRow("cancelled") << QStringList{} << QStringList{} << false;

        // The dialog's result is the folder, then each name, NUL-separated: "/d" + 2 x (1 + 14998) = 30000.
        const QStringList fits{"/d/" + QString(14998, 'a'), "/d/" + QString(14998, 'b')};
        QTest::newRow("result of exactly 30000 characters") << fits << fits << false;
        // One more character brings the result to 30001. The whole selection is then refused:
        // nothing is added and one message is shown.
        const QStringList overflows{"/d/" + QString(14998, 'a'), "/d/" + QString(14999, 'b')};
        QTest::newRow("result of 30001 characters") << overflows << QStringList{} << true;
        // A single path of 3 + 29998 = 30001 characters is refused the same way.
        QTest::newRow("one path over 30000 characters")
            << QStringList{"/d/" + QString(29998, 'a')} << QStringList{} << true;
    }

    void addExcelFiles()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, expected);
        QFETCH(bool, tooMany);

        RecordingMessages messages;
        NoYield yielder;
        ScriptedListDialogs dialog;
        dialog.chosen = chosen;
        FileListController controller(nullptr, list_.get(), messages, pointer_, yielder, AppConfig{}, QString());
        // The scripted dialogs must be set before the click, since PushButton1_Click asks them for
        // the files.
        controller.setDialogs(&dialog);
        controller.PushButton1_Click();

        QCOMPARE(dialog.askedTitle, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        QCOMPARE(dialog.askedFilter, QStringLiteral("Excel Files (*.xl*)"));
        QCOMPARE(listed(*list_), expected);
        if (!tooMany) {
            QVERIFY(messages.shown.isEmpty());
            return;
        }
        // Only one message is shown for the whole refused selection, however many files it held.
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].text, QStringLiteral("You've selected too many files to add.\r\rPlease try "
                                                        "adding via the \"Add All\" button."));
        QCOMPARE(messages.shown[0].title, QStringLiteral("Veltrane"));
        QCOMPARE(messages.shown[0].buttons, MessageButtons::Ok);
        QCOMPARE(messages.shown[0].icon, MessageIcon::None);
    }

    // The list keeps duplicates: adding the same file twice lists it twice, after what was there.
    void addingTwiceListsTwice()
    {
        RecordingMessages messages;
        NoYield yielder;
        ScriptedListDialogs dialog;
        dialog.chosen = {"/data/one.xlsx"};
        FileListController controller(nullptr, list_.get(), messages, pointer_, yielder, AppConfig{}, QString());
        controller.setDialogs(&dialog);
        list_->addItem("first");
        pointer_.busy = true; // adding is not refused during a run
        // Two clicks with the same scripted choice add the same path twice, with nothing merged.
        controller.PushButton1_Click();
        controller.PushButton1_Click();
        QCOMPARE(listed(*list_), (QStringList{"first", "/data/one.xlsx", "/data/one.xlsx"}));
    }

    void addExcelFilesReportsAFailingDialog()
    {
        RecordingMessages messages;
        NoYield yielder;
        ScriptedListDialogs dialog;
        // The scripted open fails with this error, which the controller must turn into a message.
        dialog.openFailure = Error(errnum::OutOfMemory, "Out of memory");
        AppConfig config;
        config.supportAddress = "help@example.org";
        // The config's support address appears at the end of the message below.
        FileListController controller(nullptr, list_.get(), messages, pointer_, yielder, config, QString());
        controller.setDialogs(&dialog);
        controller.PushButton1_Click();
        QCOMPARE(messages.shown.size(), 1);
        // The error's own text comes first, then where it was raised, then a request to email a
        // screenshot to the configured address.
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("Out of memory\r\nin Veltrane2021/08/31.Form1.PushButton1_Click at line 108\r\r"
                                "Please email screenshot of this message to help@example.org"));
        QCOMPARE(messages.shown[0].title, QStringLiteral("Application Error"));
        // A failed dialog adds nothing to the list.
        QCOMPARE(list_->count(), 0);
    }

private:
    // This must outlive every test, since initTestCase points the settings path into it.
    QTemporaryDir settingsDir_;
    // Every list built in init shares this flag pointer, and the tests set busy on it to stand for
    // a run in progress.
    FlagPointer pointer_;
    // A DropTarget, so that the tests can call the drag-and-drop handlers directly.
    std::unique_ptr<DropTarget> list_;
};

QTEST_MAIN(FileListTest)
#include "FileListTest.moc"
