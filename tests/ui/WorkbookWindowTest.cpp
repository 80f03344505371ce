// The workbook window: the table model over the engine's cells, headers, painting of fills and borders, selection
// by mouse and keyboard into references, sheet tabs, updates from the host, the range prompt docked beside the sheet,
// stop requests, and laziness on a big sheet.
#include "WindowTestSupport.h"

#include "ui/RangePromptDialog.h"
#include "ui/ResultsModel.h"
#include "ui/ResultsPanel.h"
#include "ui/WorkbookModel.h"
#include "ui/WorkbookWindow.h"
#include "ui/WorkbookWindows.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMouseEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace veltrane;
using namespace veltrane::testing;
using namespace veltrane::ui;

namespace {

// Builds a look with only its text set; every other field keeps the CellLook default, so such a
// cell has no fill of its own, no borders and the automatic font colour.
host::CellLook textCell(const char16_t *text)
{
    host::CellLook look;
    look.text = text;
    return look;
}

// Starts from textCell, then gives all four edges the same thick border in the border colour.
// windowPaintsFillsAndThickBorders reads that colour one pixel inside each edge of the cell.
host::CellLook highlighted(const char16_t *text, std::uint32_t fill, std::uint32_t border)
{
    host::CellLook look = textCell(text);
    look.fillRgb = fill;
    for (host::BorderLook *edge : {&look.left, &look.top, &look.bottom, &look.right})
        *edge = {true, host::xl::Thick, border};
    return look;
}

// Sheet1 with a few texts, a hidden sheet, and "My Sheet" with a highlighted cell at B2.
void fillWorkbook(FakeWorkbookView &view)
{
    // Cell keys are {row, column}, counted from 1: {3, 1} is A3 and {4, 3} is C4. C4 makes the
    // used part of Sheet1 A1:C4, which the row and column counts and the Ctrl+End cases rely on.
    FakeSheet first{u"Sheet1", false, {}};
    first.cells[{1, 1}] = textCell(u"apple");
    first.cells[{2, 1}] = textCell(u"aple");
    first.cells[{3, 1}] = textCell(u"1,234.00");
    first.cells[{4, 3}] = textCell(u"pear");
    // The second field marks the sheet hidden, so the workbook's sheet 2 ("My Sheet") gets tab
    // position 1 while keeping index 2 in setSheet and currentSheet.
    FakeSheet hidden{u"Hidden", true, {}};
    FakeSheet third{u"My Sheet", false, {}};
    // B2 gets a red fill and a blue frame. Its name has a blank, so references to it come out
    // quoted.
    third.cells[{2, 2}] = highlighted(u"plum", 0xFF0000, 0x0000FF);
    view.sheets = {first, hidden, third};
}

// Takes 0-based model indices, so cellCentre(table, 2, 1) is the middle of B3 as it stands in the
// viewport now.
QPoint cellCentre(QTableView *table, int row, int column)
{
    return table->visualRect(table->model()->index(row, column)).center();
}

// The partner is put on the cell's own sheet unless the caller overrides it afterwards. The border
// colour is 0 for a recoloured cell and 5 for any other.
host::MarkedCell marked(const char16_t *sheet, const char *cell, std::int32_t row, std::int32_t column,
                        const char16_t *text, int group, const char *partner, int score, int fill,
                        bool recoloured = false)
{
    host::MarkedCell m;
    m.sheet = sheet;
    m.cell = cell;
    m.row = row;
    m.column = column;
    m.text = text;
    m.group = group;
    m.partnerSheet = sheet;
    m.partnerCell = partner;
    m.score = score;
    m.fillColor = fill;
    m.borderColor = recoloured ? 0 : 5;
    m.recoloured = recoloured;
    return m;
}

// What a comparison of fillWorkbook's sheets might mark: group 1 on Sheet1, group 2 reaching row 900 of "My Sheet"
// (with a cell that took group 1's fill), and a cell that took a fill that was there before the run.
host::WorkbookMarks sampleMarks()
{
    // The percentage, pair count and seconds feed resultsTotals. Group 1 gets three cells with
    // scores 89, 89 and 80; group 2 gets two with 100. C4, in group 0, is the only cell that took
    // an earlier fill.
    host::WorkbookMarks marks;
    marks.percentage = 75;
    marks.pairsCompared = 45;
    marks.seconds = 0.25;
    marks.cells = {
        marked(u"Sheet1", "A1", 1, 1, u"apple", 1, "A2", 89, 3),
        marked(u"Sheet1", "A2", 2, 1, u"aple", 1, "A1", 89, 3),
        marked(u"My Sheet", "B2", 2, 2, u"plum", 2, "B900", 100, 4),
        marked(u"My Sheet", "B900", 900, 2, u"plum", 2, "B2", 100, 4),
        marked(u"My Sheet", "C3", 3, 3, u"appel", 1, "A1", 80, 3, true),
        marked(u"Sheet1", "C4", 4, 3, u"pear", 0, "D9", 75, 6, true),
    };
    // cells[4] is C3 on "My Sheet", whose partner A1 lies on Sheet1. So the results show its
    // partner as "Sheet1!A1" rather than a cell of its own sheet.
    marks.cells[4].partnerSheet = u"Sheet1";
    return marks;
}

// fillWorkbook with the cells of sampleMarks present on "My Sheet".
void fillMarkedWorkbook(FakeWorkbookView &view)
{
    // Index 2 is "My Sheet". B900 copies B2's red look, so group 2 spans rows 2 to 900, and C3
    // holds the text the results model shows for it.
    fillWorkbook(view);
    view.sheets[2].cells[{900, 2}] = highlighted(u"plum", 0xFF0000, 0x0000FF);
    view.sheets[2].cells[{3, 3}] = textCell(u"appel");
}

// Press, move and release with no modifier, so the drag replaces the selection with one block from
// the first cell to the second.
void dragSelect(QTableView *table, int fromRow, int fromColumn, int toRow, int toColumn)
{
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cellCentre(table, fromRow, fromColumn));
    QTest::mouseMove(table->viewport(), cellCentre(table, toRow, toColumn));
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cellCentre(table, toRow, toColumn));
}

} // namespace

// Each private slot is a test. A slot whose name ends in _data supplies the rows that the test of
// the same name reads with QFETCH, and the test runs once per row.
class WorkbookWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Several expectations depend on this, for example "1,234 pairs" in resultsTotals and
        // "1,234.00" counting as a number for right alignment.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // numbers as "1,234" and "0.5"
    }

    // Column numbers start at 1 and run like base 26 with no zero digit. 26 is Z and 27 is AA; 702
    // = 26 × 26 + 26 is ZZ, so 703 starts AAA.
    void columnNames_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << 1 << "A";
        QTest::newRow("26") << 26 << "Z";
        QTest::newRow("27") << 27 << "AA";
        QTest::newRow("702") << 702 << "ZZ";
        QTest::newRow("703") << 703 << "AAA";
        QTest::newRow("16384") << 16384 << "XFD";
    }
    void columnNames()
    {
        QFETCH(int, column);
        QFETCH(QString, name);
        QCOMPARE(columnName(column), name);
    }

    // Names of letters, digits, dots and underscores, non-ASCII letters included, are written as
    // they stand. A blank, a hyphen, a leading digit or a name that reads as a cell reference gets
    // single quotes, with any quote inside doubled.
    void sheetNamesInReferences_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Sheet1" << "Sheet1";
        QTest::newRow("dot and underscore") << "Q1_data.v2" << "Q1_data.v2";
        QTest::newRow("non-ASCII letters") << "Données" << "Données";
        QTest::newRow("blank") << "Sheet 2" << "'Sheet 2'";
        QTest::newRow("quote doubled") << "O'Brien's" << "'O''Brien''s'";
        QTest::newRow("leading digit") << "2021" << "'2021'";
        QTest::newRow("looks like a cell") << "AB12" << "'AB12'";
        QTest::newRow("hyphen") << "a-b" << "'a-b'";
    }
    void sheetNamesInReferences()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);
        QCOMPARE(quotedSheetName(name), written);
    }

    // The tester checks the model's consistency on every call and signal, and reports breaches as
    // QtTest failures. Counts are the used part plus the spares: Sheet1 ends at row 4 (C4) and
    // column 3.
    void modelShowsTheSheetOnDemand()
    {
        FakeWorkbookView view;
        fillWorkbook(view);
        WorkbookModel model(&view);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 4 + WorkbookModel::kSpareRows);
        QCOMPARE(model.columnCount(), 3 + WorkbookModel::kSpareColumns);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("A"));
        // Sections start at 0, so section 27 is the 28th column, AB. Vertical section 0 shows row
        // number 1.
        QCOMPARE(model.headerData(27, Qt::Horizontal).toString(), QStringLiteral("AB"));
        QCOMPARE(model.headerData(0, Qt::Vertical).toInt(), 1);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("apple"));
        // An empty cell gives an invalid QVariant, not an empty string.
        QVERIFY(!model.data(model.index(0, 1)).isValid());
        // Numbers as displayed stand at the right.
        QVERIFY(model.data(model.index(2, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
        QVERIFY(model.data(model.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);

        // setSheet takes the workbook's sheet index, counting the hidden sheet, so 2 is "My
        // Sheet". Index (1, 1) is its B2.
        model.setSheet(2);
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("plum"));
        QCOMPARE(model.data(model.index(1, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(0xFF0000));

        // A change reaches the view; one past the end grows the table.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        view.sheets[2].cells[{2, 2}].text = u"plums";
        // cellChanged takes the sheet index and a 1-based row and column. An edit inside the
        // current extent gives exactly one dataChanged.
        model.cellChanged(2, 2, 2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("plums"));
        // Row 500, column 40 lies beyond the old 4 × 3 extent, so the counts grow to 500 and 40
        // plus the spares. Its text is then at 0-based index (499, 39).
        view.sheets[2].cells[{500, 40}] = textCell(u"far");
        model.cellChanged(2, 500, 40);
        QCOMPARE(model.rowCount(), 500 + WorkbookModel::kSpareRows);
        QCOMPARE(model.columnCount(), 40 + WorkbookModel::kSpareColumns);
        QCOMPARE(model.data(model.index(499, 39)).toString(), QStringLiteral("far"));
        model.cellChanged(0, 1, 1); // another sheet: nothing here
        // The other sheet's change emits nothing, so the count of two is the B2 edit plus the far
        // cell.
        QCOMPARE(changed.count(), 2);

        // After detach the model has no view to read, and it reports no rows.
        model.detach();
        QCOMPARE(model.rowCount(), 0);
    }

    // Text in the automatic colour stands out on any fill; a font colour of the cell's own is kept.
    void automaticTextColourFollowsTheFill_data()
    {
        // -1 stands for "not set", because an int column cannot be left empty. The test assigns
        // fillRgb or fontRgb only for values of 0 or more.
        QTest::addColumn<int>("fill"); // -1: no fill
        QTest::addColumn<int>("font"); // -1: automatic
        QTest::addColumn<QColor>("drawn");
        QTest::newRow("no fill") << -1 << -1 << QColor(Qt::black);
        QTest::newRow("white fill") << 0xFFFFFF << -1 << QColor(Qt::black);
        QTest::newRow("yellow fill") << 0xFFFF00 << -1 << QColor(Qt::black);
        QTest::newRow("red fill") << 0xFF0000 << -1 << QColor(Qt::black);
        QTest::newRow("navy fill") << 0x000080 << -1 << QColor(Qt::white);
        QTest::newRow("dark green fill") << 0x003300 << -1 << QColor(Qt::white);
        QTest::newRow("blue fill") << 0x0000FF << -1 << QColor(Qt::white);
        QTest::newRow("black fill") << 0x000000 << -1 << QColor(Qt::white);
        QTest::newRow("own colour on dark fill") << 0x000080 << 0xFF0000 << QColor(Qt::red);
        QTest::newRow("own black on black fill") << 0x000000 << 0x000000 << QColor(Qt::black);
    }
    // Light fills (white, yellow, red) get black automatic text and dark ones (navy, dark green,
    // blue, black) get white. A font colour the cell sets itself always wins, even black on black.
    void automaticTextColourFollowsTheFill()
    {
        QFETCH(int, fill);
        QFETCH(int, font);
        QFETCH(QColor, drawn);
        // A run of wide glyphs gives enough text pixels to count.
        host::CellLook look = textCell(u"WWWWWWWW");
        if (fill >= 0)
            look.fillRgb = std::uint32_t(fill);
        if (font >= 0)
            look.fontRgb = std::uint32_t(font);
        QCOMPARE(textColour(look), drawn);

        // The model gives it and the painter uses it: the cell shows text pixels in that colour.
        FakeWorkbookView view;
        view.sheets.push_back({u"Sheet1", false, {}});
        view.sheets[0].cells[{1, 1}] = look;
        WorkbookWindow window(&view, QStringLiteral("colours.xlsx"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QModelIndex cell = window.model()->index(0, 0);
        QCOMPARE(window.model()->data(cell, Qt::ForegroundRole).value<QBrush>().color(), drawn);
        const QImage image = window.table()->viewport()->grab().toImage();
        // The rectangle is shrunk by 3 pixels on each side to leave out the grid lines. Pixels of
        // exactly the expected colour are then counted. A threshold of more than 10 is used rather
        // than an exact count.
        const QRect rect = window.table()->visualRect(cell).adjusted(3, 3, -3, -3);
        int textPixels = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                textPixels += QColor(image.pixel(x, y)) == drawn;
        QVERIFY2(textPixels > 10, qPrintable(QString::number(textPixels)));
    }

    void windowPaintsFillsAndThickBorders()
    {
        FakeWorkbookView view;
        fillWorkbook(view);
        view.active = 2;
        // The title shows only the file name, without its directory. view.active = 2 opens the
        // window on "My Sheet".
        WorkbookWindow window(&view, QStringLiteral("/data/book.xlsx"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("book.xlsx - Veltrane"));
        QCOMPARE(window.currentSheet(), 2);
        QCOMPARE(window.sheetTabs()->count(), 2); // the hidden sheet has no tab
        QCOMPARE(window.sheetTabs()->tabText(1), QStringLiteral("My Sheet"));
        QCOMPARE(window.sheetTabs()->currentIndex(), 1);

        const QRect cell = window.table()->visualRect(window.model()->index(1, 1));
        const QImage image = window.table()->viewport()->grab().toImage();
        // The fill is sampled 5 pixels above the centre, off the line where "plum" is drawn. The
        // border is sampled one pixel inside each of the four edges.
        QCOMPARE(QColor(image.pixel(cell.center().x(), cell.top() + cell.height() / 2 - 5)), QColor(0xFF0000));
        QCOMPARE(QColor(image.pixel(cell.left() + 1, cell.center().y())), QColor(0x0000FF));
        QCOMPARE(QColor(image.pixel(cell.right() - 1, cell.center().y())), QColor(0x0000FF));
        QCOMPARE(QColor(image.pixel(cell.center().x(), cell.top() + 1)), QColor(0x0000FF));
        QCOMPARE(QColor(image.pixel(cell.center().x(), cell.bottom() - 1)), QColor(0x0000FF));
        // Index (3, 3) is D4 on "My Sheet", which has no look, so it paints white.
        const QRect plain = window.table()->visualRect(window.model()->index(3, 3));
        QCOMPARE(QColor(image.pixel(plain.center())), QColor(Qt::white));
    }

    void mouseSelectionGivesReferences()
    {
        FakeWorkbookView view;
        fillWorkbook(view);
        WorkbookWindow window(&view, QStringLiteral("book.xlsx"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableView *table = window.table();
        QWidget *viewport = table->viewport();
        // The spy shows that the reference is also sent as a signal; its last emission must match
        // selectionReference.
        QSignalSpy references(&window, &WorkbookWindow::selectionReferenceChanged);

        QTest::mousePress(viewport, Qt::LeftButton, {}, cellCentre(table, 0, 0));
        QTest::mouseMove(viewport, cellCentre(table, 2, 1));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, cellCentre(table, 2, 1));
        // References are absolute and carry the sheet name. The drag over 0-based (0, 0) to (2, 1)
        // becomes $A$1:$B$3.
        QCOMPARE(window.selectionReference(), QStringLiteral("Sheet1!$A$1:$B$3"));
        QVERIFY(!references.isEmpty());
        QCOMPARE(references.last().at(0).toString(), QStringLiteral("Sheet1!$A$1:$B$3"));

        // Ctrl adds areas: a single cell, then a dragged block.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, cellCentre(table, 0, 3));
        // (0, 3) is D1, and (4, 3) to (6, 4) is D5:E7. Each area is added after the earlier ones,
        // separated by commas, and each carries its own sheet name.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::ControlModifier, cellCentre(table, 4, 3));
        {
            // Ctrl stays held while dragging (QTest's moves carry no modifiers).
            const QPoint to = cellCentre(table, 6, 4);
            QMouseEvent drag(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                             Qt::ControlModifier);
            QApplication::sendEvent(viewport, &drag);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ControlModifier, cellCentre(table, 6, 4));
        QCOMPARE(window.selectionReference(),
                 QStringLiteral("Sheet1!$A$1:$B$3,Sheet1!$D$1,Sheet1!$D$5:$E$7"));

        // A column header selects the whole column.
        QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(table->columnViewportPosition(2) + 5, 5));
        QCOMPARE(window.selectionReference(), QStringLiteral("Sheet1!$C:$C"));

        // Another sheet: its name, quoted.
        QTest::mouseClick(window.sheetTabs(), Qt::LeftButton, {}, window.sheetTabs()->tabRect(1).center());
        QCOMPARE(window.currentSheet(), 2);
        QCOMPARE(window.selectionReference(), QString());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(table, 1, 1));
        QCOMPARE(window.selectionReference(), QStringLiteral("'My Sheet'!$B$2"));
    }

    // The sheet spans 1,000,000 rows and 200 columns, 200 million cells, but holds about a
    // thousand values.
    void bigSheetIsReadOnlyWhereVisible()
    {
        FakeWorkbookView view;
        view.sheets.push_back({u"Big", false, {}});
        for (int row = 1; row <= 1000000; row += 1000)
            view.sheets[0].cells[{row, 1}] = textCell(u"x");
        view.sheets[0].cells[{1000000, 200}] = textCell(u"corner");
        WorkbookWindow window(&view, QStringLiteral("big.xlsx"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The row count follows the last used row, 1,000,000.
        QCOMPARE(window.model()->rowCount(), 1000000 + WorkbookModel::kSpareRows);
        window.table()->scrollToBottom();
        window.table()->horizontalScrollBar()->setValue(window.table()->horizontalScrollBar()->maximum() / 2);
        window.table()->viewport()->repaint();
        // After scrolling to the bottom and halfway across and forcing a paint, the fake view's
        // lookups counter must stay far below the cell count. That means the painting only read
        // cells near the visible area.
        QVERIFY2(view.lookups < 20000, qPrintable(QString::number(view.lookups)));
    }

    void hostObserverOpensUpdatesAndClosesTheWindow()
    {
        WorkbookWindows windows;
        FakeApplication app(&windows, &windows);
        app.makeSheets = fillWorkbook;
        app.open("/data/first.xlsx", false);
        app.open("/data/newest.xlsx", false);
        // The spies start after both opens. So the single windowOpened counted is the one that
        // comes with setVisible, and the window belongs to the later workbook.
        QSignalSpy opened(&windows, &WorkbookWindows::windowOpened);
        QSignalSpy closing(&windows, &WorkbookWindows::windowClosing);
        app.setVisible(true);
        QPointer<WorkbookWindow> window = windows.windowFor(app);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(opened.count(), 1);
        QCOMPARE(window->windowTitle(), QStringLiteral("newest.xlsx - Veltrane"));

        // The window follows the newest workbook. Its A1 gets the red look, and the change is
        // passed on as sheet 0, row 1, column 1, which is model index (0, 0).
        FakeWorkbook &book = *app.books.back();
        book.cells.sheets[0].cells[{1, 1}] = highlighted(u"apple", 0xFF0000, 0x0000FF);
        windows.cellChanged(book, 0, 1, 1);
        QCOMPARE(window->model()->data(window->model()->index(0, 0), Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(0xFF0000));

        // The progress text appears as given in the label whose object name is progressLabel. The
        // percentage is passed as a separate argument.
        windows.setProgress(QStringLiteral("File 1 of 2, 40% of pairs compared"), 40);
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("progressLabel"))->text(),
                 QStringLiteral("File 1 of 2, 40% of pairs compared"));

        // Quitting the instance sends windowClosing once and drops the window from windowFor.
        // QTRY_VERIFY waits through the event loop until the QPointer reports the window gone.
        app.quit();
        QCOMPARE(closing.count(), 1);
        QVERIFY(!windows.windowFor(app));
        QTRY_VERIFY(!window);
    }

    void rangePrompt_data()
    {
        // An empty typed value means the reference is picked by dragging in the sheet instead of
        // typing.
        QTest::addColumn<QString>("typed");  // empty: pick by mouse
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("expected"); // the reference handed to the host; empty for a cancel
        QTest::newRow("mouse selection") << "" << false << "Sheet1!$A$1:$A$3";
        QTest::newRow("typed reference") << "'My Sheet'!B2:B9" << false << "'My Sheet'!B2:B9";
        QTest::newRow("cancel") << "" << true << "";
    }

    // The promptShown handler does all the answering while the prompt is up. What inputBox returns
    // is checked once the handler has clicked OK or Cancel.
    void rangePrompt()
    {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QString, expected);
        WorkbookWindows windows;
        FakeApplication app(&windows, &windows);
        app.makeSheets = fillWorkbook;
        app.open("/data/book.xlsx", false);
        app.setVisible(true);
        WorkbookWindow *window = windows.windowFor(app);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        connect(&windows, &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
            QCOMPARE(prompt->findChild<QLabel *>(QStringLiteral("promptLabel"))->text(),
                     QStringLiteral("Please select range1"));
            QVERIFY(!prompt->isModal());
            // A bad reference is refused with its reason and the prompt stays.
            prompt->referenceEdit()->setText(QStringLiteral("bad!A1"));
            QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
            QVERIFY(prompt->isVisible());
            QVERIFY(prompt->errorLabel()->isVisibleTo(prompt));
            QCOMPARE(prompt->errorLabel()->text(), QStringLiteral("The reference is not valid: no such cells"));
            prompt->referenceEdit()->clear();
            QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
            QVERIFY(prompt->isVisible());
            if (cancel) {
                QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
                return;
            }
            if (typed.isEmpty()) {
                // The workbook window stays usable: a selection there fills in the reference.
                QTableView *table = window->table();
                // Dragging A1:A3 in the workbook window fills the prompt with Sheet1!$A$1:$A$3 and
                // hides the earlier error.
                QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cellCentre(table, 0, 0));
                QTest::mouseMove(table->viewport(), cellCentre(table, 2, 0));
                QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cellCentre(table, 2, 0));
                QCOMPARE(prompt->reference(), expected);
                QVERIFY(!prompt->errorLabel()->isVisibleTo(prompt));
            } else {
                // A typed reference reaches the host exactly as typed, in relative form, not
                // rewritten to $ form.
                prompt->referenceEdit()->clear();
                QTest::keyClicks(prompt->referenceEdit(), typed);
            }
            QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
        });
        // A cancel gives a null RangePtr. Otherwise the fake range's reference holds the text the
        // prompt accepted.
        const host::RangePtr range = app.inputBox("Please select range1", host::xl::InputBoxRange);
        if (cancel) {
            QVERIFY(!range);
        } else {
            QVERIFY(range);
            QCOMPARE(QString::fromStdU16String(static_cast<FakeRange &>(*range).reference), expected);
        }
        // Once answered, the prompt is no longer the active one, and the workbook window stays
        // open.
        QVERIFY(!windows.activePrompt());
        QVERIFY(window->isVisible());
    }

    // The prompt stands in the window at the right of the sheet, never over cells; it keeps what it holds when the
    // sheet tab changes; an error of two lines shows whole.
    void promptIsDockedBesideTheSheet()
    {
        // The prompt must be a child widget of the workbook window, to the right of the cell area,
        // and must keep the window's bounds both at first and after an error that wraps.
        WorkbookWindows windows;
        FakeApplication app(&windows, &windows);
        app.makeSheets = fillWorkbook;
        app.open("/data/book.xlsx", false);
        app.setVisible(true);
        WorkbookWindow *window = windows.windowFor(app);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        bool checked = false;
        connect(&windows, &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
            // QVERIFY and QCOMPARE return from the handler when they fail. The scope guard rejects
            // the prompt on any such return, so inputBox comes back and the test does not hang.
            const auto cancel = qScopeGuard([prompt] {
                if (prompt->isVisible())
                    prompt->reject(); // a failed check must not leave the prompt waiting
            });
            QVERIFY(!prompt->isWindow());
            QCOMPARE(prompt->window(), window);
            QCOMPARE(prompt->parentWidget(), window);
            // QTRY_VERIFY waits until the layout has placed the prompt.
            QTRY_VERIFY(prompt->isVisible());
            QWidget *cells = window->table()->viewport();
            // The viewport's origin is mapped into window coordinates, so its right edge can be
            // compared with the prompt's geometry in the same coordinates.
            const QRect cellArea(cells->mapTo(window, QPoint(0, 0)), cells->size());
            QTRY_VERIFY(cellArea.right() < prompt->geometry().left());
            QVERIFY(window->rect().contains(prompt->geometry()));

            dragSelect(window->table(), 0, 0, 2, 0);
            QCOMPARE(prompt->reference(), QStringLiteral("Sheet1!$A$1:$A$3"));
            // Switching to "My Sheet" must not clear the reference picked on Sheet1.
            QTest::mouseClick(window->sheetTabs(), Qt::LeftButton, {}, window->sheetTabs()->tabRect(1).center());
            QCOMPARE(window->currentSheet(), 2);
            QCOMPARE(prompt->reference(), QStringLiteral("Sheet1!$A$1:$A$3"));

            prompt->referenceEdit()->clear();
            QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
            QLabel *error = prompt->errorLabel();
            QTRY_VERIFY(error->isVisible());
            // This first check makes sure the error really needs two lines at the label's width;
            // otherwise the next check would prove nothing about wrapping.
            QVERIFY2(error->heightForWidth(error->width()) >= 2 * error->fontMetrics().lineSpacing(),
                     "the error fits one line; the case needs two");
            QTRY_VERIFY(error->height() >= error->heightForWidth(error->width()));
            QVERIFY(prompt->rect().contains(error->geometry()));
            QVERIFY(window->rect().contains(prompt->geometry()));
            checked = true;
        });
        // The guard cancels the prompt after the checks, so inputBox returns null. The flag shows
        // that the handler ran to its end.
        QVERIFY(!app.inputBox("Please select range1", host::xl::InputBoxRange));
        QVERIFY(checked);
        // The column goes with the prompt; the sheet has the width again.
        QTRY_COMPARE(window->findChild<QSplitter *>()->geometry().right(), window->rect().right());
    }

    // After selecting in the sheet, Enter is the prompt's OK and Esc its Cancel; Enter with an error keeps it waiting.
    void enterAndEscAnswerThePromptFromTheSheet_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected"); // empty: cancelled
        // Return and keypad Enter both accept. Row index 1, columns 0 to 2, is A2:C2.
        QTest::newRow("Return") << int(Qt::Key_Return) << "Sheet1!$A$2:$C$2";
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << "Sheet1!$A$2:$C$2";
        QTest::newRow("Esc") << int(Qt::Key_Escape) << "";
    }

    void enterAndEscAnswerThePromptFromTheSheet()
    {
        QFETCH(int, key);
        QFETCH(QString, expected);
        WorkbookWindows windows;
        FakeApplication app(&windows, &windows);
        app.makeSheets = fillWorkbook;
        app.open("/data/book.xlsx", false);
        app.setVisible(true);
        WorkbookWindow *window = windows.windowFor(app);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // escapePressed is counted to show that Esc never reached the window's own handling while
        // the prompt waited.
        QSignalSpy escapes(window, &WorkbookWindow::escapePressed);
        connect(&windows, &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
            const auto cancel = qScopeGuard([prompt] {
                if (prompt->isVisible())
                    prompt->reject(); // a failed check must not leave the prompt waiting
            });
            // First a bad reference: Enter shows why and the prompt stays.
            prompt->referenceEdit()->setText(QStringLiteral("bad"));
            window->table()->setFocus();
            QTest::keyClick(window->table(), Qt::Key_Return);
            QVERIFY(prompt->isVisible());
            QVERIFY(prompt->errorLabel()->isVisible());
            dragSelect(window->table(), 1, 0, 1, 2);
            // If the window is not active, hasFocus is false even for the focused widget, so focus
            // is only checked when the window is active.
            QVERIFY(window->table()->hasFocus() || !window->isActiveWindow());
            QTest::keyClick(window->table(), Qt::Key(key));
            QVERIFY(!prompt->isVisible());
        });
        const host::RangePtr range = app.inputBox("Please select range1", host::xl::InputBoxRange);
        // A null range compares as an empty string, which is what the Esc row expects.
        QCOMPARE(range ? QString::fromStdU16String(static_cast<FakeRange &>(*range).reference) : QString(), expected);
        QCOMPARE(escapes.count(), 0); // Esc went to the prompt, not to the question to stop
    }

    // The spreadsheet keys in the grid, from A1 of Sheet1 (used part A1:C4) or, for the tabs, on to "My Sheet"; Tab
    // leaves the grid.
    void keyboardSelects_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        // From A1, Ctrl+End goes to C4, the end of the used part. From there Shift+Up and
        // Shift+Left extend the selection back to B3:C4.
        QTest::newRow("Ctrl+End") << "Ctrl+End" << "Sheet1!$C$4";
        QTest::newRow("Ctrl+Shift+End") << "Ctrl+Shift+End" << "Sheet1!$A$1:$C$4";
        QTest::newRow("Ctrl+End, Ctrl+Home") << "Ctrl+End, Ctrl+Home" << "Sheet1!$A$1";
        QTest::newRow("Shift+arrows") << "Shift+Down, Shift+Down, Shift+Right" << "Sheet1!$A$1:$B$3";
        QTest::newRow("Ctrl+End then Shift+arrows") << "Ctrl+End, Shift+Up, Shift+Left" << "Sheet1!$B$3:$C$4";
        // Ctrl+Space widens the selection A1:B1 to its columns, and Shift+Space widens A2:A3 to
        // its rows.
        QTest::newRow("Ctrl+Space") << "Shift+Right, Ctrl+Space" << "Sheet1!$A:$B";
        QTest::newRow("Shift+Space") << "Down, Shift+Down, Shift+Space" << "Sheet1!$2:$3";
        // Ctrl+PgDown skips the hidden sheet and lands on "My Sheet". There Ctrl+End finds B2, its
        // only used cell.
        QTest::newRow("Ctrl+PgDown to the next visible sheet") << "Ctrl+PgDown, Ctrl+End" << "'My Sheet'!$B$2";
        QTest::newRow("Ctrl+PgUp back") << "Ctrl+PgDown, Ctrl+PgUp, Ctrl+Shift+End" << "Sheet1!$A$1:$C$4";
    }

    void keyboardSelects()
    {
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        FakeWorkbookView view;
        fillWorkbook(view);
        WorkbookWindow window(&view, QStringLiteral("book.xlsx"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableView *table = window.table();
        table->setFocus();
        // Ctrl+Home first, so that every row starts from A1 whatever cell was current when the
        // window opened.
        QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(window.selectionReference(), QStringLiteral("Sheet1!$A$1"));
        // QKeySequence splits the comma-separated text into key combinations, at most four. Each
        // one is clicked with its own modifiers.
        const QKeySequence sequence(keys);
        for (int i = 0; i < sequence.count(); ++i)
            QTest::keyClick(table, sequence[i].key(), sequence[i].keyboardModifiers());
        QCOMPARE(window.selectionReference(), expected);

        // Tab moves focus out of the grid rather than to the next cell.
        QTest::keyClick(table, Qt::Key_Tab);
        QVERIFY(!table->hasFocus());
    }

    // Closing the window of the workbook in hand, or Esc there with a Yes, asks for it to be stopped, and cancels its
    // prompt; Esc while the prompt waits is only the prompt's Cancel. Nothing is asked for outside a run, for a window
    // opened only to look at results, or for one waiting for review (closing that is a Discard).
    void stopRequests_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("running");
        // The answer matters only in the rows where the question is asked; questions counts how
        // many times that happens.
        QTest::addColumn<bool>("yes");       // the answer to "Stop comparing this workbook?"
        QTest::addColumn<int>("questions");  // how often it was asked
        QTest::addColumn<bool>("stopped");
        QTest::newRow("close") << "close" << true << false << 0 << true;
        QTest::newRow("close during the prompt") << "close during prompt" << true << false << 0 << true;
        QTest::newRow("Esc, Yes") << "esc" << true << true << 1 << true;
        QTest::newRow("Esc, No") << "esc" << true << false << 1 << false;
        QTest::newRow("Esc during the prompt") << "esc during prompt" << true << true << 0 << false;
        QTest::newRow("close, no run") << "close" << false << true << 0 << false;
        QTest::newRow("Esc, no run") << "esc" << false << true << 0 << false;
        QTest::newRow("close, only looked at") << "close view-only" << true << true << 0 << false;
        QTest::newRow("close during review") << "close during review" << true << true << 0 << false;
    }

    void stopRequests()
    {
        QFETCH(QString, action);
        QFETCH(bool, running);
        QFETCH(bool, yes);
        QFETCH(int, questions);
        QFETCH(bool, stopped);
        WorkbookWindows windows;
        // setRunning says whether a comparison is in progress. The stop question is replaced by a
        // lambda that counts calls and returns the row's answer.
        windows.setRunning(running);
        int asked = 0;
        windows.setStopQuestion([&](WorkbookWindow *) {
            ++asked;
            return yes;
        });
        FakeApplication app(&windows, &windows);
        app.makeSheets = fillMarkedWorkbook;
        app.open("/data/book.xlsx", false);
        app.setVisible(true);
        QPointer<WorkbookWindow> window = windows.windowFor(app);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The action strings are matched by their endings and beginnings. "close view-only" first
        // marks the window view-only, then falls through to the plain close below.
        if (action.endsWith(QLatin1String("view-only")))
            windows.setViewOnly(app);
        if (action.endsWith(QLatin1String("during prompt"))) {
            connect(&windows, &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
                const auto cancel = qScopeGuard([prompt] {
                if (prompt->isVisible())
                    prompt->reject(); // a failed check must not leave the prompt waiting
            });
                // The prompt holds a valid reference. So a null result below shows that it was
                // cancelled, not that its input was refused.
                prompt->referenceEdit()->setText(QStringLiteral("A1"));
                if (action.startsWith(QLatin1String("esc")))
                    QTest::keyClick(window->table(), Qt::Key_Escape);
                else
                    window->close();
            });
            QVERIFY(!app.inputBox("Please select range", host::xl::InputBoxRange));
        } else if (action == QLatin1String("close during review")) {
            // With review on, the results are shown and waited on; closing the window at that
            // point must give false from compared without any stop request.
            windows.setReviewBeforeSaving(true);
            connect(&windows, &WorkbookWindows::resultsShown, this, [&] { window->close(); });
            QVERIFY(!windows.compared("/data/book.xlsx", *app.books.back(), sampleMarks()));
        } else if (action == QLatin1String("esc")) {
            QTest::keyClick(window->table(), Qt::Key_Escape);
        } else {
            window->close();
        }
        QCOMPARE(asked, questions);
        QCOMPARE(windows.stopRequested(), stopped);
        // While a stop is pending, a new prompt for the same workbook returns null without ever
        // being shown. Quitting the instance clears the pending stop.
        if (stopped) {
            // A stopped workbook's prompt is not shown again; once its instance quits, nothing is pending.
            QSignalSpy prompts(&windows, &WorkbookWindows::promptShown);
            QVERIFY(!app.inputBox("Please select range", host::xl::InputBoxRange));
            QCOMPARE(prompts.count(), 0);
            app.quit();
            QVERIFY(!windows.stopRequested());
        }
    }

    // Groups by number, the cells that took an earlier fill last; each group's colour is its framed cells' fill, its
    // count, best and lowest score; its cells with place, text, partner and score.
    void resultsModelGroupsTheMarkedCells()
    {
        // The model gets three top rows: group 1, group 2, then the earlier fills. Group 1 has A1,
        // A2 and C3 with scores 89, 89 and 80, so best 89% and lowest 80%. C4 alone makes "1
        // cell".
        FakeWorkbookView view;
        fillMarkedWorkbook(view);
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setResults(collectResults(QStringLiteral("/data/book.xlsx"), sampleMarks(), &view));
        QCOMPARE(model.rowCount(), 3);
        auto text = [&](const QModelIndex &row, int column) {
            return model.data(row.siblingAtColumn(column)).toString();
        };
        const QModelIndex first = model.index(0, 0);
        const QModelIndex second = model.index(1, 0);
        const QModelIndex earlier = model.index(2, 0);
        QCOMPARE(text(first, ResultsModel::PlaceColumn), QStringLiteral("Group 1"));
        QCOMPARE(text(first, ResultsModel::TextColumn), QStringLiteral("3 cells"));
        QCOMPARE(text(first, ResultsModel::ScoreColumn), QStringLiteral("best 89%, lowest 80%"));
        QCOMPARE(text(second, ResultsModel::PlaceColumn), QStringLiteral("Group 2"));
        QCOMPARE(text(second, ResultsModel::ScoreColumn), QStringLiteral("best 100%, lowest 100%"));
        QCOMPARE(text(earlier, ResultsModel::PlaceColumn), QStringLiteral("Earlier fills"));
        QCOMPARE(text(earlier, ResultsModel::TextColumn), QStringLiteral("1 cell"));
        // Sheet1 has no fills, so group 1 shows the standard palette's colour 3; group 2 the workbook's own red.
        QCOMPARE(model.data(first, Qt::DecorationRole).value<QColor>(), QColor(0xFF0000));
        // Group 2 takes the red fill of B2 and B900 in fillMarkedWorkbook. The earlier-fills row
        // has no colour.
        QCOMPARE(model.data(second, Qt::DecorationRole).value<QColor>(), QColor(0xFF0000));
        QVERIFY(!model.data(earlier, Qt::DecorationRole).isValid());
        // Group rows are not cells: MarkedCellRole gives -1 and markedCell gives null.
        QCOMPARE(model.data(first, ResultsModel::MarkedCellRole).toInt(), -1);
        QVERIFY(!model.markedCell(first));

        QCOMPARE(model.rowCount(first), 3);
        // C3 is group 1's third child. Its place carries the quoted sheet name but no $ signs, and
        // the partner comes from the override in sampleMarks.
        const QModelIndex recoloured = model.index(2, 0, first);
        QCOMPARE(text(recoloured, ResultsModel::PlaceColumn), QStringLiteral("'My Sheet'!C3"));
        QCOMPARE(text(recoloured, ResultsModel::TextColumn), QStringLiteral("appel"));
        QCOMPARE(text(recoloured, ResultsModel::PartnerColumn), QStringLiteral("Sheet1!A1"));
        QCOMPARE(text(recoloured, ResultsModel::ScoreColumn), QStringLiteral("80%"));
        QCOMPARE(model.markedCell(recoloured)->cell, std::string("C3"));
        QCOMPARE(model.parent(recoloured), first);
        // Group 2's second child is B900, which clickingAResultShowsTheCell scrolls to.
        QCOMPARE(text(model.index(1, 0, second), ResultsModel::PlaceColumn), QStringLiteral("'My Sheet'!B900"));

        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void resultsTotals_data()
    {
        QTest::addColumn<int>("cells");
        QTest::addColumn<qulonglong>("pairs");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("totals");
        // Under 0.1 s it says "less than 0.1 s", under a few seconds it rounds to tenths (0.26
        // becomes 0.3), then to whole seconds (12.6 becomes 13), and 125.2 s becomes "2 min 5 s".
        // One cell or pair takes the singular.
        QTest::newRow("one") << 1 << 1ull << 0.04
                             << "1 cell marked in 1 group\n1 pair compared at 75% in less than 0.1 s";
        QTest::newRow("tenths") << 2 << 2ull << 0.26 << "2 cells marked in 1 group\n2 pairs compared at 75% in 0.3 s";
        QTest::newRow("seconds") << 2 << 1234ull << 12.6
                                 << "2 cells marked in 1 group\n1,234 pairs compared at 75% in 13 s";
        QTest::newRow("minutes") << 2 << 0ull << 125.2
                                 << "2 cells marked in 1 group\n0 pairs compared at 75% in 2 min 5 s";
    }
    void resultsTotals()
    {
        QFETCH(int, cells);
        QFETCH(qulonglong, pairs);
        QFETCH(double, seconds);
        QFETCH(QString, totals);
        host::WorkbookMarks marks;
        marks.percentage = 75;
        marks.pairsCompared = pairs;
        marks.seconds = seconds;
        // Every cell is put in group 1, so each row reads "in 1 group".
        for (int i = 0; i < cells; ++i)
            marks.cells.push_back(marked(u"Sheet1", "A1", 1, 1, u"x", 1, "A2", 100, 3));
        QCOMPARE(ui::resultsTotals(marks), totals);
    }

    // A group unfolds to its cells; clicking a cell row shows its sheet, selects the cell and scrolls to it.
    void clickingAResultShowsTheCell()
    {
        FakeWorkbookView view;
        fillMarkedWorkbook(view);
        WorkbookWindow window(&view, QStringLiteral("/data/book.xlsx"));
        // A narrow window placed at the screen's top left, so the check below can show that it
        // widens when the panel appears.
        window.resize(300, 500);
        window.move(window.screen()->availableGeometry().topLeft());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int narrow = window.width();
        // With false as the second argument, the panel shows results without waiting for an
        // answer, so Save stays hidden.
        window.showResults(collectResults(QStringLiteral("/data/book.xlsx"), sampleMarks(), &view), false);
        ResultsPanel *panel = window.resultsPanel();
        QVERIFY(panel->isVisible());
        QVERIFY(window.width() > narrow);
        QVERIFY(!panel->saveButton()->isVisible());
        QCOMPARE(panel->totalsLabel()->text(), ui::resultsTotals(sampleMarks()));

        QTreeView *tree = panel->tree();
        const QModelIndex group = panel->model()->index(1, 0);
        QVERIFY(!tree->isExpanded(group));
        // The arrow before the group's name unfolds it.
        const QRect row = tree->visualRect(group);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          QPoint(row.left() - tree->indentation() / 2, row.center().y()));
        QVERIFY(tree->isExpanded(group));
        // Row 1 under group 2 is B900. Clicking it switches to sheet 2, selects B900 and scrolls
        // until row index 899 is in the viewport.
        const QModelIndex far = panel->model()->index(1, 0, group);
        QVERIFY(tree->visualRect(far).isValid());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(far).center());
        QCOMPARE(window.currentSheet(), 2);
        QCOMPARE(window.selectionReference(), QStringLiteral("'My Sheet'!$B$900"));
        const QRect shown = window.table()->visualRect(window.model()->index(899, 1));
        QVERIFY(window.table()->viewport()->rect().contains(shown.center()));

        // Back to the first sheet by keyboard: the first group's first cell.
        tree->setFocus();
        tree->setCurrentIndex(panel->model()->index(0, 0));
        // Right unfolds group 1, Down moves to its first cell A1, and Return opens it like a
        // click.
        QTest::keyClick(tree, Qt::Key_Right); // unfolds
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(window.currentSheet(), 0);
        QCOMPARE(window.selectionReference(), QStringLiteral("Sheet1!$A$1"));
    }

    // With review on, compared() waits for the answer in the panel: Save gives true, Discard, closing the window or
    // closing every window give false. Without review, or with nothing marked, it returns true at once.
    void reviewWaitsForTheAnswer_data()
    {
        QTest::addColumn<bool>("review");
        QTest::addColumn<bool>("nothingMarked");
        // "close window" closes the workbook window, and "close all" calls closeAll. Any other
        // value, an empty one included, also falls to closeAll, but that code only runs when the
        // panel waits for an answer.
        QTest::addColumn<QString>("answer"); // what is done with the panel
        QTest::addColumn<bool>("saved");
        QTest::newRow("save") << true << false << "save" << true;
        QTest::newRow("discard") << true << false << "discard" << false;
        QTest::newRow("window closed") << true << false << "close window" << false;
        QTest::newRow("every window closed") << true << false << "close all" << false;
        QTest::newRow("review off") << false << false << "" << true;
        QTest::newRow("nothing marked") << true << true << "" << true;
    }
    void reviewWaitsForTheAnswer()
    {
        QFETCH(bool, review);
        QFETCH(bool, nothingMarked);
        QFETCH(QString, answer);
        QFETCH(bool, saved);
        WorkbookWindows windows;
        windows.setReviewBeforeSaving(review);
        FakeApplication app(&windows, &windows);
        app.makeSheets = fillMarkedWorkbook;
        app.open("/data/book.xlsx", false);
        app.setVisible(true);
        QPointer<WorkbookWindow> window = windows.windowFor(app);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Default WorkbookMarks have no cells, which is the nothing-marked case.
        const host::WorkbookMarks marks = nothingMarked ? host::WorkbookMarks{} : sampleMarks();

        QList<bool> shown;
        // resultsShown gives the window and whether it waits. The Save and Discard buttons must be
        // visible exactly when it waits.
        connect(&windows, &WorkbookWindows::resultsShown, this, [&](WorkbookWindow *where, bool waiting) {
            QCOMPARE(where, window.data());
            shown << waiting;
            ResultsPanel *panel = where->resultsPanel();
            QCOMPARE(panel->saveButton()->isVisible(), waiting);
            QCOMPARE(panel->discardButton()->isVisible(), waiting);
            if (!waiting)
                return;
            QCOMPARE(panel->model()->rowCount(), 3); // the panel shows the marks that Save would write
            // Any answer comes through the event loop, as a user's would.
            QTimer::singleShot(0, this, [&, panel] {
                if (answer == QLatin1String("save"))
                    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
                else if (answer == QLatin1String("discard"))
                    QTest::mouseClick(panel->discardButton(), Qt::LeftButton);
                else if (answer == QLatin1String("close window"))
                    window->close();
                else
                    windows.closeAll();
            });
        });
        QCOMPARE(windows.compared("/data/book.xlsx", *app.books.back(), marks), saved);
        // Results are shown exactly once in every row; they wait only when review is on and
        // something is marked.
        QCOMPARE(shown, QList<bool>{review && !nothingMarked});
        if (window)
            QVERIFY(!window->reviewing());
        // The last results are kept whatever the answer, and they hold every marked cell that was
        // passed in.
        QVERIFY(windows.lastResults());
        QCOMPARE(windows.lastResults()->marks.cells.size(), marks.cells.size());
    }

    // A window the user closed during the comparison is not brought back for a review: the workbook is discarded.
    void reviewOfAClosedWindowIsADiscard()
    {
        WorkbookWindows windows;
        windows.setReviewBeforeSaving(true);
        FakeApplication app(&windows, &windows);
        app.makeSheets = fillMarkedWorkbook;
        app.open("/data/book.xlsx", false);
        app.setVisible(true);
        // The window is closed before the comparison ends. compared then returns false and shows
        // no results.
        windows.windowFor(app)->close();
        QSignalSpy shown(&windows, &WorkbookWindows::resultsShown);
        QVERIFY(!windows.compared("/data/book.xlsx", *app.books.back(), sampleMarks()));
        QCOMPARE(shown.count(), 0);
    }

    void quittingWhileThePromptWaitsIsACancel()
    {
        WorkbookWindows windows;
        FakeApplication app(&windows, &windows);
        app.makeSheets = fillWorkbook;
        app.open("/data/book.xlsx", false);
        app.setVisible(true);
        // Closing every window while the prompt waits makes inputBox return null and leaves the
        // workbook without a window.
        connect(&windows, &WorkbookWindows::promptShown, this, [&] { windows.closeAll(); });
        QVERIFY(!app.inputBox("Please select range", host::xl::InputBoxRange));
        QVERIFY(!windows.windowFor(app));
    }
};

// QTEST_MAIN supplies main and the application object that the widget tests need. The moc include
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(WorkbookWindowTest)
#include "WorkbookWindowTest.moc"
