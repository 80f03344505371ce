// Whole runs through the window with the embedded workbook engine: "Start Comparing", both range prompts answered
// by selecting cells with the mouse in the workbook window (the second on another sheet), then the saved file read
// back, by the engine and by an independent reader when one is installed; and runs that wait for review before
// saving, answered with Save or Discard in the results panel; and workbooks stopped by closing their window or by
// Esc, which keep their bytes while the run goes on.
#include "WindowTestSupport.h"

#include "ui/FileListWidget.h"
#include "ui/Form1.h"
#include "ui/RangePromptDialog.h"
#include "ui/ResultsPanel.h"
#include "ui/WorkbookModel.h"
#include "ui/WorkbookWindow.h"

#include "files/Settings.h"

#include "host/xlsx/WorkbookWriter.h"
#include "host/xlsx/XlsxHost.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace veltrane;
using namespace veltrane::testing;
using namespace veltrane::ui;

namespace {

// The point is in the coordinates of the table's viewport, which is the widget the mouse helpers
// below send their events to.
QPoint cellCentre(QTableView *table, int row, int column)
{
    return table->visualRect(table->model()->index(row, column)).center();
}

// A press on the first cell, one move and a release on the last cell select the cells from corner
// to corner, as a user's drag would. With equal start and end cells, as the first prompt of the
// full run uses, the selection is the single cell.
void dragSelect(QTableView *table, int fromRow, int fromColumn, int toRow, int toColumn)
{
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cellCentre(table, fromRow, fromColumn));
    QTest::mouseMove(table->viewport(), cellCentre(table, toRow, toColumn));
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cellCentre(table, toRow, toColumn));
}

// Only the row and the text are set; every other field keeps the defaults of NewCell.
xlsx::NewCell textCell(std::int32_t row, const char16_t *value)
{
    xlsx::NewCell cell;
    cell.row = row;
    cell.text = value;
    return cell;
}

// Sheet1 with a note; "My Data" with apple, apple, aple and pear in A1:A4.
void writeFruitBook(const QString &path)
{
    // Sheet1 comes first, so a range on the second sheet needs the sheet-qualified, quoted
    // reference that the tests type or expect to see.
    xlsx::writeNewWorkbook(path.toStdString(),
                           {{.name = u"Sheet1", .cells = {textCell(1, u"notes")}},
                            {.name = u"My Data",
                             .cells = {textCell(1, u"apple"), textCell(2, u"apple"), textCell(3, u"aple"),
                                       textCell(4, u"pear")}}});
}

// A file that cannot be opened gives an empty array. The tests compare these arrays from before
// and after a run to tell whether a workbook was rewritten.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates one application through the factory as a probe. An Error whose description contains "not
// built yet" gives false. Any other Error is rethrown, so a real failure fails the calling test
// rather than skipping it.
bool engineBuilt()
{
    try {
        xlsx::XlsxApplicationFactory probe;
        probe.create();
    } catch (const Error &e) {
        if (QString::fromStdString(e.description()).contains(QStringLiteral("not built yet")))
            return false;
        throw;
    }
    return true;
}

} // namespace

// Each slot drives a Form1 inside a SettingsSandbox and a temporary folder. The form's messages go
// to a RecordingMessages, its random source returns a fixed 0.5 and its end-program hook does
// nothing. The slots answer prompts and act on windows from handlers on the signals of
// form.workbookWindows(). The checks come straight after the click that starts the run, so those
// handlers must fire before that click returns.
class FullRunTest : public QObject
{
    Q_OBJECT

private slots:
    void runMarksTheMatchesPickedWithTheMouseAndSaves()
    {
        SettingsSandbox sandbox;
        QTemporaryDir folder;
        const QString book = folder.filePath(QStringLiteral("fruit.xlsx"));
        // Builds cells the way textCell does; the workbook written below has the same sheets and
        // cells as the one writeFruitBook makes.
        auto text = [](std::int32_t row, const char16_t *value) {
            xlsx::NewCell cell;
            cell.row = row;
            cell.text = value;
            return cell;
        };
        xlsx::writeNewWorkbook(book.toStdString(),
                               {{.name = u"Sheet1", .cells = {text(1, u"notes")}},
                                {.name = u"My Data",
                                 .cells = {text(1, u"apple"), text(2, u"apple"), text(3, u"aple"), text(4, u"pear")}}});

        // The engine probe runs after the workbook is written, so a skipped run still leaves the
        // file, which goes away with the temporary folder.
        try {
            xlsx::XlsxApplicationFactory probe;
            probe.create();
        } catch (const Error &e) {
            if (QString::fromStdString(e.description()).contains(QStringLiteral("not built yet")))
                QSKIP("the embedded workbook engine is still a placeholder");
            throw;
        }

        RecordingMessages messages;
        Form1Services services;
        services.programFolder = folder.path();
        services.messages = &messages;
        // A constant random value makes the form's draws the same on every run, and an empty
        // endProgram keeps the form from ending the test process through that hook.
        services.random = [] { return 0.5; };
        services.endProgram = [] {};
        Form1 form(services);
        // Loading must succeed and show no message, so any message counted later comes from the
        // run itself.
        QVERIFY(form.Form_Load());
        QVERIFY(messages.shown.isEmpty());
        form.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ListView1->addItem(book);

        QStringList prompts;
        QString progressSeen;
        QColor windowFill;
        // The first prompt is answered with Sheet1!A1. The second prompt switches the workbook
        // window to the second sheet and drags over A1:A4 there. Each prompt is accepted with its
        // OK button.
        connect(&form.workbookWindows(), &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
            prompts << prompt->findChild<QLabel *>(QStringLiteral("promptLabel"))->text();
            // The form may not yet report busy at the first prompt, but it must by the second.
            QVERIFY(form.isBusy() || prompts.size() == 1);
            auto *window = qobject_cast<WorkbookWindow *>(prompt->parentWidget());
            QVERIFY(window);
            QVERIFY(QTest::qWaitForWindowExposed(window));
            if (prompts.size() == 2) {
                // Tab 1 is "My Data" because Sheet1 was written first. The name is checked before
                // the click, so a different tab order fails here rather than selecting the wrong
                // sheet.
                const int tab = 1;
                QCOMPARE(window->sheetTabs()->tabText(tab), QStringLiteral("My Data"));
                QTest::mouseClick(window->sheetTabs(), Qt::LeftButton, {}, window->sheetTabs()->tabRect(tab).center());
                dragSelect(window->table(), 0, 0, 3, 0);
                // The sheet name holds a space, so the prompt's reference quotes it, and the cell
                // part comes out absolute.
                QCOMPARE(prompt->reference(), QStringLiteral("'My Data'!$A$1:$A$4"));
            } else {
                dragSelect(window->table(), 0, 0, 0, 0);
                QCOMPARE(prompt->reference(), QStringLiteral("Sheet1!$A$1"));
            }
            QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
        });
        // Before the window goes, its progress text and the background of model cell (0, 0) are
        // captured, since both are gone once it has closed.
        connect(&form.workbookWindows(), &WorkbookWindows::windowClosing, this, [&](WorkbookWindow *window) {
            progressSeen = window->findChild<QLabel *>(QStringLiteral("progressLabel"))->text();
            windowFill = window->model()->data(window->model()->index(0, 0), Qt::BackgroundRole).value<QBrush>().color();
        });

        // PushButton2 starts the run. Every check below relies on the run, with both prompts
        // answered by the handler above, having finished when this click returns.
        QTest::mouseClick(form.PushButton2, Qt::LeftButton);

        // Both prompts carry the same label, so the handler tells them apart only by their count.
        QCOMPARE(prompts, (QStringList{QStringLiteral("Please select range"), QStringLiteral("Please select range")}));
        // A single message, and it is "Done.", so no error or question was shown during the run.
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown.front().text, QStringLiteral("Done."));
        QCOMPARE(form.pointer(), Form1::Pointer::Default);
        // The label counts listed workbooks; one was listed, so it reads "File 1 of 1".
        QVERIFY(progressSeen.startsWith(QStringLiteral("File 1 of 1")));
        QVERIFY(windowFill.isValid()); // the window showed the highlight before it closed

        // The saved file, read back by the engine: apple, apple and aple in the first group's fill, pear untouched.
        xlsx::XlsxApplicationFactory reader;
        const host::ApplicationPtr app = reader.create();
        app->workbooks().open(book.toStdString(), false);
        // The list is indexed by row minus one: rows 1 to 3 expect index 3 and row 4 (pear)
        // expects None.
        const QList<int> fills = {3, 3, 3, host::xl::None};
        for (int row = 1; row <= 4; ++row) {
            const host::RangePtr cell =
                app->parseReference(u"'My Data'!A" + QString::number(row).toStdU16String());
            QCOMPARE(cell->interiorColorIndex(), fills[row - 1]);
        }
        // Sheet1!A1 was the first answer, and it is left without a fill.
        QCOMPARE(app->parseReference(u"Sheet1!A1")->interiorColorIndex(), host::xl::None);
        // The engine application is quit before the independent reader is started on the same
        // file.
        app->quit();

        // And by an independent reader: thick frames on the matched cells.
        // The system interpreter carries the distribution's openpyxl; another python3 on the path may not.
        QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                             ? QStringLiteral("/usr/bin/python3")
                             : QStandardPaths::findExecutable(QStringLiteral("python3"));
        // Without any python3, the test ends here and passes on the engine's reading alone.
        if (python.isEmpty())
            return;
        QProcess check;
        // The script prints "no openpyxl" and exits with status 0 when the module is missing.
        // Otherwise it prints "left/bottom" border styles for A1 to A4 of "My Data",
        // comma-separated, one pair per row.
        check.start(python, {QStringLiteral("-c"), QStringLiteral(R"(
import sys
try:
    import openpyxl
except ImportError:
    print("no openpyxl"); sys.exit(0)
ws = openpyxl.load_workbook(sys.argv[1])["My Data"]
print(",".join(f"{ws.cell(r, 1).border.left.style}/{ws.cell(r, 1).border.bottom.style}" for r in range(1, 5)))
)"),
                             book});
        // The reader gets up to 60000 ms; a timeout fails the test.
        QVERIFY(check.waitForFinished(60000));
        const QString out = QString::fromUtf8(check.readAllStandardOutput()).trimmed();
        // A missing module also ends the test as passed.
        if (out == QLatin1String("no openpyxl"))
            return;
        // Rows 1 to 3 have thick left and bottom borders, and row 4 has none, which the script
        // prints as None.
        QCOMPARE(out, QStringLiteral("thick/thick,thick/thick,thick/thick,None/None"));
    }

    // Stopping the workbook in hand (its window closed while its prompt waits or while its cells are being marked, or
    // Esc there and Yes) closes it unsaved: its file keeps its bytes and its lock goes, and the run goes on with the
    // next workbook, which is saved, and ends with "Done.". Esc and No leaves the run as it was.
    void stoppingAWorkbookLeavesItsFile_data()
    {
        // "how" picks the way the first workbook is stopped, and "stopped" says whether its file
        // must keep its original bytes.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("window closed while the prompt waits") << "close at prompt" << true;
        QTest::newRow("window closed while marking") << "close while marking" << true;
        QTest::newRow("Esc and Yes while marking") << "Esc, Yes" << true;
        // Answering No to the question lets the first workbook finish, so it is saved like the
        // second and its bytes change.
        QTest::newRow("Esc and No while marking") << "Esc, No" << false;
    }

    void stoppingAWorkbookLeavesItsFile()
    {
        QFETCH(QString, how);
        QFETCH(bool, stopped);
        // The probe comes before any file or form is made, so a skip leaves nothing behind.
        if (!engineBuilt())
            QSKIP("the embedded workbook engine is still a placeholder");
        SettingsSandbox sandbox;
        QTemporaryDir folder;
        const QString first = folder.filePath(QStringLiteral("first.xlsx"));
        const QString second = folder.filePath(QStringLiteral("second.xlsx"));
        // One sheet, so the window shows the cells as they are marked.
        for (const QString &path : {first, second})
            xlsx::writeNewWorkbook(path.toStdString(),
                                   {{.name = u"Fruit",
                                     .cells = {textCell(1, u"apple"), textCell(2, u"apple"), textCell(3, u"aple"),
                                               textCell(4, u"pear")}}});
        // The bytes are taken before the run, to tell afterwards which files were rewritten.
        const QByteArray firstBefore = fileBytes(first);
        const QByteArray secondBefore = fileBytes(second);

        RecordingMessages messages;
        // Only the "Esc, Yes" row answers Yes; the other rows answer No, which matters only in
        // "Esc, No", since only Esc asks.
        messages.yesNoAnswer = how == QLatin1String("Esc, Yes") ? MessageResult::Yes : MessageResult::No;
        Form1Services services;
        services.programFolder = folder.path();
        services.messages = &messages;
        services.random = [] { return 0.5; };
        services.endProgram = [] {};
        Form1 form(services);
        QVERIFY(form.Form_Load());
        form.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ListView1->addItem(first);
        form.ListView1->addItem(second);

        // The QPointer is null until the first window opens and is set only then, so later
        // windows, such as the second workbook's, are ignored here.
        QPointer<WorkbookWindow> firstWindow;
        bool acted = false;
        connect(&form.workbookWindows(), &WorkbookWindows::windowOpened, this, [&](WorkbookWindow *window) {
            if (firstWindow)
                return;
            firstWindow = window;
            // The first window's model reports dataChanged as its cells are marked. The handler
            // acts at most once, guarded by acted. Esc goes to the table; in the other rows the
            // window is closed.
            connect(window->model(), &QAbstractItemModel::dataChanged, window, [&, window] {
                // "close while marking" contains "marking" and both Esc rows start with "Esc";
                // "close at prompt" matches neither and is handled in the prompt handler instead.
                if (acted || !(how.contains(QLatin1String("marking")) || how.startsWith(QLatin1String("Esc"))))
                    return;
                acted = true;
                if (how.startsWith(QLatin1String("Esc")))
                    QTest::keyClick(window->table(), Qt::Key_Escape);
                else
                    window->close();
            });
        });
        QStringList prompted;
        // The window title's text before its first space is taken as a path, and its file name is
        // recorded. For example, a title beginning "/tmp/x/first.xlsx" records "first.xlsx".
        connect(&form.workbookWindows(), &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
            auto *window = qobject_cast<WorkbookWindow *>(prompt->parentWidget());
            prompted << QFileInfo(window->windowTitle().section(QLatin1Char(' '), 0, 0)).fileName();
            // In this row, the first workbook's first prompt is never answered: its window is
            // closed while the prompt waits.
            if (window == firstWindow && how == QLatin1String("close at prompt")) {
                acted = true;
                window->close();
                return;
            }
            // The reference is typed and accepted with Return, not with the OK button.
            prompt->referenceEdit()->setText(QStringLiteral("A1:A4"));
            QTest::keyClick(prompt->referenceEdit(), Qt::Key_Return);
        });

        QTest::mouseClick(form.PushButton2, Qt::LeftButton);

        // Without this check, a run where the stop was never tried could still pass the checks
        // below.
        QVERIFY(acted);
        // Each workbook is prompted twice. Closing at the first prompt leaves first.xlsx with one
        // prompt. In the marking rows, marking starts only after both prompts have been answered.
        const QStringList expectedPrompts =
            how == QLatin1String("close at prompt")
                ? QStringList{QStringLiteral("first.xlsx"), QStringLiteral("second.xlsx"), QStringLiteral("second.xlsx")}
                : QStringList{QStringLiteral("first.xlsx"), QStringLiteral("first.xlsx"), QStringLiteral("second.xlsx"),
                              QStringLiteral("second.xlsx")};
        QCOMPARE(prompted, expectedPrompts);
        // The first file keeps its bytes exactly when the row stops it; in "Esc, No" it must have
        // been rewritten.
        QCOMPARE(fileBytes(first) == firstBefore, stopped);
        QVERIFY(fileBytes(second) != secondBefore);
        // A workbook's lock file is ".~lock.<name>#" in the workbook's folder; neither may remain
        // after the run.
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral(".~lock.first.xlsx#"))));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral(".~lock.second.xlsx#"))));
        QStringList texts;
        for (const Shown &m : messages.shown)
            texts << m.text;
        // The Esc rows show the question before "Done."; closing the window asks nothing.
        const QStringList expectedTexts = how.startsWith(QLatin1String("Esc"))
                                              ? QStringList{QStringLiteral("Stop comparing this workbook?"),
                                                            QStringLiteral("Done.")}
                                              : QStringList{QStringLiteral("Done.")};
        QCOMPARE(texts, expectedTexts);
        QCOMPARE(form.pointer(), Form1::Pointer::Default);
        // A stopped workbook's results are not offered as the last ones.
        QVERIFY(form.workbookWindows().lastResults());
        QCOMPARE(form.workbookWindows().lastResults()->path, second);
    }

    // With review before saving on, the workbook waits after its comparison with its results beside the sheet and
    // still held (its lock file there). Discard writes nothing and lets it go; Save writes exactly the marks the
    // panel lists. Afterwards "Show Last Results" shows them again over the workbook, which it only reads.
    void reviewBeforeSaving_data()
    {
        // "save" picks the panel's Save button when true and Discard when false.
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("discard") << false;
    }
    void reviewBeforeSaving()
    {
        QFETCH(bool, save);
        if (!engineBuilt())
            QSKIP("the embedded workbook engine is still a placeholder");
        SettingsSandbox sandbox;
        QTemporaryDir folder;
        const QString book = folder.filePath(QStringLiteral("fruit.xlsx"));
        // The lock file is named after the workbook in its folder, as in the test above.
        const QString lock = folder.filePath(QStringLiteral(".~lock.fruit.xlsx#"));
        writeFruitBook(book);
        const QByteArray before = fileBytes(book);

        RecordingMessages messages;
        Form1Services services;
        services.programFolder = folder.path();
        services.messages = &messages;
        services.random = [] { return 0.5; };
        services.endProgram = [] {};
        Form1 form(services);
        QVERIFY(form.Form_Load());
        form.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The sandboxed settings start with review off; triggering the checkable action turns it
        // on.
        QVERIFY(!form.reviewBeforeSavingAction->isChecked());
        form.reviewBeforeSavingAction->trigger();
        form.ListView1->addItem(book);

        // Every prompt gets the same answer, a sheet-qualified range typed into the cleared field,
        // so both ranges are A1:A4 of "My Data".
        connect(&form.workbookWindows(), &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
            prompt->referenceEdit()->clear();
            QTest::keyClicks(prompt->referenceEdit(), QStringLiteral("'My Data'!A1:A4"));
            QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
        });
        // Each listed cell is recorded with its place text and fill index, so the saved file can
        // be checked against exactly what the panel showed.
        struct Listed
        {
            QString place;
            int fill;
        };
        QList<Listed> listed;
        int reviews = 0;
        // Runs on resultsShown while the run waits. It reads the panel, clicks the last listed
        // cell, then presses Save or Discard, which lets the run go on to "Done.".
        auto review = [&](WorkbookWindow *window, bool waiting) {
            ++reviews;
            QVERIFY(waiting);
            QVERIFY(QFileInfo::exists(lock)); // still held while it waits
            // Nothing is written while the results wait for the choice.
            QCOMPARE(fileBytes(book), before);
            ResultsPanel *panel = window->resultsPanel();
            QVERIFY(panel->isVisible());
            // The three cells are apple, apple and aple, one group.
            QVERIFY(panel->totalsLabel()->text().startsWith(QStringLiteral("3 cells marked in 1 group")));
            const ResultsModel *model = panel->model();
            QCOMPARE(model->rowCount(), 1);
            const QModelIndex group = model->index(0, 0);
            QVERIFY(panel->tree()->isExpanded(group)); // a single group opens by itself
            for (int row = 0; row < model->rowCount(group); ++row) {
                const QModelIndex cell = model->index(row, 0, group);
                listed.append({model->data(cell).toString(), model->markedCell(cell)->fillColor});
            }
            // A click on the last cell shows it in the grid, marked.
            const QModelIndex last = model->index(model->rowCount(group) - 1, 0, group);
            QTest::mouseClick(panel->tree()->viewport(), Qt::LeftButton, {},
                              panel->tree()->visualRect(last).center());
            QCOMPARE(window->selectionReference(), QStringLiteral("'My Data'!$A$3"));
            QVERIFY(window->model()->data(window->model()->index(2, 0), Qt::BackgroundRole).isValid());
            QTest::mouseClick(save ? panel->saveButton() : panel->discardButton(), Qt::LeftButton);
        };
        connect(&form.workbookWindows(), &WorkbookWindows::resultsShown, this, review);

        QTest::mouseClick(form.PushButton2, Qt::LeftButton);
        // One workbook gives exactly one review.
        QCOMPARE(reviews, 1);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown.front().text, QStringLiteral("Done."));
        // Either choice lets the workbook go, so its lock file is gone.
        QVERIFY(!QFileInfo::exists(lock));
        QCOMPARE(listed.size(), 3);

        if (!save) {
            QCOMPARE(fileBytes(book), before);
        } else {
            // Every cell the panel listed has its fill in the file, and no other cell has one.
            xlsx::XlsxApplicationFactory reader;
            const host::ApplicationPtr app = reader.create();
            app->workbooks().open(book.toStdString(), true);
            // For each cell, the expected fill is the one the panel listed for that place, or None
            // when it was not listed. For example, pear in A4 is never listed, so it must have no
            // fill. The place text must match the panel's text exactly for a match.
            for (int row = 1; row <= 4; ++row) {
                const QString place = QStringLiteral("'My Data'!A%1").arg(row);
                int expected = host::xl::None;
                for (const Listed &cell : listed)
                    if (cell.place == place)
                        expected = cell.fill;
                QCOMPARE(app->parseReference(place.toStdU16String())->interiorColorIndex(), expected);
            }
            app->quit();
        }

        // The last results, shown again over the workbook as it now is; nothing is claimed or written.
        const QByteArray after = fileBytes(book);
        // The QPointer catches the window opened by the action and turns null when that window is
        // destroyed.
        QPointer<WorkbookWindow> viewer;
        connect(&form.workbookWindows(), &WorkbookWindows::windowOpened, this,
                [&](WorkbookWindow *window) { viewer = window; });
        form.lastResultsAction->trigger();
        QVERIFY(viewer);
        QVERIFY(viewer->resultsPanel()->isVisible());
        // The viewer only shows results; it is not waiting for Save or Discard.
        QVERIFY(!viewer->reviewing());
        // The group still lists three cells.
        QCOMPARE(viewer->resultsPanel()->model()->rowCount(viewer->resultsPanel()->model()->index(0, 0)), 3);
        // A1 shows a fill only when the marks were saved, because the viewer shows the workbook as
        // it now is.
        QCOMPARE(viewer->model()->data(viewer->model()->index(0, 0), Qt::BackgroundRole).isValid(), save);
        QVERIFY(!QFileInfo::exists(lock));
        viewer->close();
        // Events are processed until the window object has been destroyed, before the file is
        // compared.
        QTRY_VERIFY(!viewer);
        QCOMPARE(fileBytes(book), after);
        // Showing the last results adds no message.
        QCOMPARE(messages.shown.size(), 1);
    }
    // "Remove Marks From Listed Workbooks": nothing before a Yes; then every listed workbook in turn and one summary
    // naming, for each, the cells restored and those restyled since, that it holds no record, or why it could not
    // be changed.
    void removeMarksFromListedWorkbooks()
    {
        if (!engineBuilt())
            QSKIP("the embedded workbook engine is still a placeholder");
        SettingsSandbox sandbox;
        QTemporaryDir folder;
        const QString marked = folder.filePath(QStringLiteral("marked.xlsx"));
        const QString plain = folder.filePath(QStringLiteral("plain.xlsx"));
        const QString held = folder.filePath(QStringLiteral("held.xlsx"));
        // The file has a workbook name but plain text content.
        const QString broken = folder.filePath(QStringLiteral("not-a-zip.xlsx"));
        for (const QString &book : {marked, plain, held})
            writeFruitBook(book);
        {
            QFile file(broken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a workbook");
            // A lock file for held.xlsx that this program did not create, so the removal must
            // treat held.xlsx as open elsewhere.
            QFile lock(folder.filePath(QStringLiteral(".~lock.held.xlsx#")));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("Ann,desk,ann,13.12.2026 09:00,file:///home/ann/.config/libreoffice/4;");
        }

        RecordingMessages messages;
        Form1Services services;
        services.programFolder = folder.path();
        services.messages = &messages;
        services.random = [] { return 0.5; };
        services.endProgram = [] {};
        Form1 form(services);
        QVERIFY(form.Form_Load());
        form.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Marked by a run, then one of its marked cells restyled by hand.
        connect(&form.workbookWindows(), &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
            prompt->referenceEdit()->setText(QStringLiteral("'My Data'!A1:A4"));
            QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
        });
        form.ListView1->addItem(marked);
        QTest::mouseClick(form.PushButton2, Qt::LeftButton);
        // Reads the fill indexes of A1 to A4 on "My Data" of marked.xlsx through a fresh engine
        // application.
        auto fills = [&marked] {
            xlsx::XlsxApplicationFactory reader;
            const host::ApplicationPtr app = reader.create();
            app->workbooks().open(marked.toStdString(), true);
            QList<int> found;
            for (int row = 1; row <= 4; ++row)
                found << app->parseReference(u"'My Data'!A" + QString::number(row).toStdU16String())
                             ->interiorColorIndex();
            app->quit();
            return found;
        };
        // After the run, the three matched cells carry index 3 and pear has none.
        QCOMPARE(fills(), (QList<int>{3, 3, 3, host::xl::None}));
        {
            xlsx::XlsxApplicationFactory editor;
            const host::ApplicationPtr app = editor.create();
            const host::WorkbookPtr book = app->workbooks().open(marked.toStdString(), false);
            // A3 gets index 6, a fill different from the run's 3, so the removal finds it restyled
            // since marking.
            app->parseReference(u"'My Data'!A3")->setInteriorColorIndex(6);
            book->save();
            app->quit();
        }

        // The list is rebuilt so the removal works through all four workbooks, in this order.
        form.ListView1->clearList();
        for (const QString &book : {marked, plain, held, broken})
            form.ListView1->addItem(book);
        QMap<QString, QByteArray> before;
        for (const QString &book : {marked, plain, held, broken})
            before[book] = fileBytes(book);
        messages.shown.clear();

        form.removeMarksAction->trigger(); // answered No
        QCOMPARE(messages.shown.size(), 1);
        // The first message is the Yes/No question, and with No nothing is changed.
        QCOMPARE(messages.shown[0].buttons, MessageButtons::YesNo);
        // The question gives the number of listed workbooks, here 4.
        QVERIFY(messages.shown[0].text.startsWith(QStringLiteral("Remove the marks Veltrane made from the 4 listed")));
        for (const QString &book : {marked, plain, held, broken})
            QCOMPARE(fileBytes(book), before[book]);

        messages.shown.clear();
        messages.yesNoAnswer = MessageResult::Yes;
        QList<bool> busyDuring;
        // Records whether the form reports busy each time a message is shown.
        messages.onShow = [&](const Shown &) { busyDuring << form.isBusy(); };
        // While the workbooks are worked through, the busy pointer is held and the progress shows the file.
        bool heldDuring = false;
        QString progressDuring;
        // The zero-delay timer fires the first time events are processed after it is queued. The
        // checks after the trigger need it to fire while the workbooks are being worked through.
        QTimer::singleShot(0, this, [&] {
            heldDuring = form.isBusy() && form.cursor().shape() == Qt::WaitCursor && form.runProgress->isVisible();
            progressDuring = form.progressText();
        });
        form.removeMarksAction->trigger();
        QVERIFY(heldDuring);
        QVERIFY2(progressDuring.startsWith(QStringLiteral("Removing marks: file ")) &&
                     progressDuring.endsWith(QStringLiteral(" of 4")),
                 qPrintable(progressDuring));
        QCOMPARE(messages.shown.size(), 2);
        // Both the question and the summary are shown while the form does not report busy.
        QCOMPARE(busyDuring, (QList<bool>{false, false})); // the pointer is free again for the summary
        QCOMPARE(messages.shown[1].icon, MessageIcon::Warning);
        // The summary has one line per listed workbook, separated by '\r', in list order.
        const QStringList lines = messages.shown[1].text.split(QLatin1Char('\r'));
        QCOMPARE(lines.size(), 4);
        // A1 and A2 are restored; A3 kept the hand-set fill, so it is named and left alone.
        QCOMPARE(lines[0], marked + QStringLiteral(": 2 cells restored; 1 cell restyled since and left alone "
                                                   "('My Data'!A3)."));
        QCOMPARE(lines[1], plain + QStringLiteral(": no record of marks; left as it was."));
        QVERIFY2(lines[2].startsWith(held + QStringLiteral(": not changed: it is open in LibreOffice")),
                 qPrintable(lines[2]));
        QVERIFY2(lines[3].startsWith(broken + QStringLiteral(": not changed: it is not a workbook package")),
                 qPrintable(lines[3]));

        // A1 and A2 lose their fill, A3 keeps the index 6 set by hand, and A4 never had one.
        QCOMPARE(fills(), (QList<int>{host::xl::None, host::xl::None, 6, host::xl::None}));
        for (const QString &book : {plain, held, broken})
            QCOMPARE(fileBytes(book), before[book]);
        // The lock file of the other program is left in place.
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral(".~lock.held.xlsx#")))); // another program's
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral(".~lock.marked.xlsx#"))));
        QCOMPARE(form.pointer(), Form1::Pointer::Default);
        // The progress bar is hidden once the removal ends.
        QVERIFY(!form.runProgress->isVisible());
    }
};

QTEST_MAIN(FullRunTest)
#include "FullRunTest.moc"
