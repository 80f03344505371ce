// The matching options of the Options menu (stored, restored, and used by the run that "Start Comparing" begins) and
// "Which Percentage?": the chart of the cells each percentage would mark for the workbook window's selection, whose
// counts are those of real runs, and whose bars set the percentage.
#include "WindowTestSupport.h"

#include "ui/FileListWidget.h"
#include "ui/Form1.h"
#include "ui/MatchOptionsMenu.h"
#include "ui/PercentageChart.h"
#include "ui/RangePromptDialog.h"
#include "ui/WorkbookWindow.h"

#include "files/Settings.h"
#include "host/xlsx/WorkbookWriter.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>
#include <random>
#include <set>
#include <tuple>

using namespace veltrane;
using namespace veltrane::testing;
using namespace veltrane::ui;

namespace {

// Builds one cell for the workbook writer; without a fill argument the fill colour index is
// host::xl::None.
xlsx::NewCell cell(std::int32_t row, std::int32_t column, std::u16string text, int fill = host::xl::None)
{
    xlsx::NewCell c;
    c.row = row;
    c.column = column;
    c.text = std::move(text);
    c.fillColorIndex = fill;
    return c;
}

// Names with typing slips, case changes and a few cells filled before the run, in columns A and B of "Names", from a
// fixed seed.
void writeNamesBook(const QString &path, int rows)
{
    // Twelve base names; every written cell takes one of them.
    const std::vector<std::u16string> names = {u"John Smith",    u"Maria Garcia", u"Wei Chen",     u"Anna Novak",
                                               u"Peter Jones",   u"Olga Petrova", u"Liam Murphy",  u"Sara Lind",
                                               u"Tom Becker",    u"Ines Duarte",  u"Kenji Sato",   u"Ruth Cohen"};
    // A fixed seed gives a fixed sequence from std::mt19937, so each run writes the same workbook.
    std::mt19937 random(1312);
    // Chooses among five cases: drop one character, overwrite one with a random lowercase letter,
    // uppercase every ASCII lowercase letter, or (cases 3 and 4) keep the text unchanged.
    auto variant = [&](std::u16string text) {
        switch (random() % 5) {
        case 0:
            // Every base name is non-empty, so the modulo has a non-zero divisor.
            text.erase(random() % text.size(), 1);
            break;
        case 1:
            text[random() % text.size()] = u'a' + char16_t(random() % 26);
            break;
        case 2:
            for (char16_t &c : text)
                if (c >= u'a' && c <= u'z')
                    c = char16_t(c - u'a' + u'A');
            break;
        default:
            break;
        }
        return text;
    };
    std::vector<xlsx::NewCell> cells;
    // Writes rows × 2 cells in columns A and B. About one cell in nine gets a fill colour index
    // between 3 and 12 (3 plus a remainder of 0 to 9); the rest get none.
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= 2; ++column)
            cells.push_back(cell(row, column, variant(names[random() % names.size()]),
                                 random() % 9 == 0 ? int(3 + random() % 10) : host::xl::None));
    // The book has a single sheet, "Names".
    xlsx::writeNewWorkbook(path.toStdString(), {{.name = u"Names", .cells = cells}});
}

struct Window
{
    // Declared before form, so it outlives the form, which is handed a pointer to it.
    RecordingMessages messages;
    std::unique_ptr<Form1> form;

    explicit Window(const QString &folder)
    {
        Form1Services services;
        services.programFolder = folder;
        services.messages = &messages;
        // The random source always gives 0.5, and ending the program does nothing, so the test
        // process keeps running.
        services.random = [] { return 0.5; };
        services.endProgram = [] {};
        form = std::make_unique<Form1>(services);
        QVERIFY(form->Form_Load());
        form->showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
};

// A real run through the window over the file: the first prompt (which picks the sheet) and then each range prompt
// answered with the next reference; a prompt beyond them is cancelled.
host::WorkbookMarks realRun(Form1 &form, const QString &book, const QStringList &references)
{
    // The first reference is repeated so it also answers the prompt that picks the sheet. For
    // example, {"A1:A2"} becomes {"A1:A2", "A1:A2"}. An empty list stays empty, so even the first
    // prompt is cancelled.
    const QStringList answers = references.isEmpty() ? references : QStringList{references.front()} + references;
    int prompt = 0;
    // The connection lasts only as long as this local object, so the lambda, which captures locals
    // by reference, is gone once the function returns.
    QObject context;
    QObject::connect(&form.workbookWindows(), &WorkbookWindows::promptShown, &context, [&](RangePromptDialog *dialog) {
        if (prompt >= answers.size()) {
            dialog->cancelButton()->click();
            return;
        }
        dialog->referenceEdit()->setText(answers.value(prompt++));
        dialog->okButton()->click();
    });
    // The list holds only this book, so the run works on nothing else.
    form.ListView1->clear();
    form.ListView1->addItem(book);
    form.PushButton2_Click();
    // Without results of a run, empty marks are returned.
    return form.workbookWindows().lastResults() ? form.workbookWindows().lastResults()->marks : host::WorkbookMarks{};
}

// A QRect is (left, top, width, height) in cells. QRect(0, 0, 1, 40) is column 0, rows 0 to 39,
// that is A1:A40. QRect(1, 20, 1, 40) is B21:B60.
void selectAreas(WorkbookWindow *window, const QList<QRect> &areas) // cells counted from 0
{
    const QAbstractItemModel *model = window->table()->model();
    QItemSelection selection;
    for (const QRect &area : areas)
        selection.select(model->index(area.top(), area.left()), model->index(area.bottom(), area.right()));
    // ClearAndSelect replaces whatever was selected before.
    window->table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

PercentageChartDialog *openChart(Form1 &form)
{
    form.whichPercentageAction->trigger();
    auto *dialog = form.findChild<PercentageChartDialog *>();
    // Gives null when the action opened no dialog, or when its survey is still running after 60
    // seconds.
    if (dialog && !QTest::qWaitFor([dialog] { return !dialog->surveying(); }, 60000))
        return nullptr;
    QCoreApplication::processEvents(); // the finished survey reaches the dialog
    return dialog;
}

} // namespace

class WhichPercentageTest : public QObject
{
    Q_OBJECT

private slots:
    // Each option is off at first, is written under its own key when toggled, and comes back at the next start.
    void optionsAreStoredAndRestored()
    {
        SettingsSandbox sandbox;
        QTemporaryDir folder;
        // Pairs each option's action getter, as a member-function pointer, with the settings key
        // it is stored under.
        struct Item
        {
            QAction *(MatchOptionsMenu::*action)() const;
            QString key;
        };
        const QList<Item> items = {{&MatchOptionsMenu::ignoreCase, files::keys::IgnoreCase},
                                   {&MatchOptionsMenu::ignoreAccents, files::keys::IgnoreAccents},
                                   {&MatchOptionsMenu::ignoreSpaces, files::keys::IgnoreSpaces},
                                   {&MatchOptionsMenu::ignorePunctuation, files::keys::IgnorePunctuation},
                                   {&MatchOptionsMenu::ignoreWordOrder, files::keys::IgnoreWordOrder}};
        {
            Window w(folder.path());
            // With fresh settings, every option is off.
            QCOMPARE(w.form->matchOptionsMenu->options(), engine::MatchOptions{});
            for (const Item &item : items) {
                QAction *action = (w.form->matchOptionsMenu->*item.action)();
                QVERIFY(action->isCheckable() && !action->isChecked());
                action->trigger();
                // Checking an option writes "true" at once.
                QCOMPARE(files::Settings().read(item.key, {}), QStringLiteral("true"));
            }
            (w.form->matchOptionsMenu->ignoreAccents())->trigger();
            QCOMPARE(files::Settings().read(files::keys::IgnoreAccents, {}), QStringLiteral("false"));
        }
        files::Settings().write(files::keys::IgnoreSpaces, QStringLiteral("yes")); // not "true": off
        Window w(folder.path());
        QList<QString> written;
        // Records every key written from here on, so a restore that writes settings back would
        // show up.
        connect(w.form.get(), &Form1::settingWritten, this, [&](const QString &key) { written << key; });
        const engine::MatchOptions restored = w.form->matchOptionsMenu->options();
        // Case, punctuation and word order were stored "true". Accents is "false" and spaces is
        // "yes", so both are off. That gives this list.
        QCOMPARE(restored.names(), std::string("case,punctuation,order"));
        QVERIFY(written.isEmpty());
    }

    // The options in force at "Start Comparing" prepare the texts of that run, and the record of marks names them.
    void theRunUsesTheOptions_data()
    {
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<int>("marked");
        QTest::newRow("off") << false << 0;
        QTest::newRow("ignore case") << true << 2;
    }
    void theRunUsesTheOptions()
    {
        QFETCH(bool, ignoreCase);
        QFETCH(int, marked);
        SettingsSandbox sandbox;
        QTemporaryDir folder;
        const QString book = folder.filePath(QStringLiteral("people.xlsx"));
        // Two cells that differ only in letter case.
        xlsx::writeNewWorkbook(book.toStdString(),
                               {{.name = u"Sheet1", .cells = {cell(1, 1, u"John Smith"), cell(2, 1, u"JOHN SMITH")}}});
        Window w(folder.path());
        // At 90 % the two cells do not match unless case is ignored; the expected marks are then 0
        // and 2.
        w.form->Text1->setText(QStringLiteral("90"));
        if (ignoreCase)
            w.form->matchOptionsMenu->ignoreCase()->trigger();
        const host::WorkbookMarks marks = realRun(*w.form, book, {QStringLiteral("A1:A2")});
        QCOMPARE(int(marks.cells.size()), marked);
        QCOMPARE(marks.matchOptions, std::string(ignoreCase ? "case" : ""));
        QCOMPARE(w.messages.shown.last().text, QStringLiteral("Done."));
    }

    // The chart's counts are those of real runs at the same percentages, in each mode and with an option on; a click
    // on a bar sets the percentage box (and so the stored percentage).
    void chartCountsEqualRealRuns_data()
    {
        QTest::addColumn<bool>("twoRanges");
        QTest::addColumn<bool>("askSecond"); // the second range through its prompt, not as a second selected area
        QTest::addColumn<bool>("ignoreCase");
        QTest::newRow("one range") << false << false << false;
        QTest::newRow("one range, ignore case") << false << false << true;
        QTest::newRow("two areas") << true << false << false;
        QTest::newRow("second range asked") << true << true << true;
    }
    void chartCountsEqualRealRuns()
    {
        QFETCH(bool, twoRanges);
        QFETCH(bool, askSecond);
        QFETCH(bool, ignoreCase);
        SettingsSandbox sandbox;
        QTemporaryDir folder;
        const QString book = folder.filePath(QStringLiteral("names.xlsx"));
        const QString original = folder.filePath(QStringLiteral("original.xlsx"));
        writeNamesBook(original, 60);
        QVERIFY(QFile::copy(original, book));

        Window w(folder.path());
        // Index 1 of Combo1 is the mode with two ranges, as this test uses it.
        if (twoRanges)
            w.form->Combo1->setCurrentIndex(1);
        if (ignoreCase)
            w.form->matchOptionsMenu->ignoreCase()->trigger();
        // Set before the run, so the chart's current percentage must be 75.
        w.form->Text1->setText(QStringLiteral("75"));

        // The survey, over the selection of the workbook window the run's first prompt opens.
        std::vector<engine::SurveyRow> rows;
        // Stays -1 if no prompt was shown, so the comparison with 75 below fails.
        int current = -1;
        QString percentageAfterClick;
        connect(&w.form->workbookWindows(), &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
            auto *window = qobject_cast<WorkbookWindow *>(prompt->parentWidget());
            QVERIFY(window);
            // Without askSecond, the two-range row selects A1:A40 and B21:B60 together as two
            // areas.
            selectAreas(window, twoRanges && !askSecond ? QList<QRect>{QRect(0, 0, 1, 40), QRect(1, 20, 1, 40)}
                                                        : QList<QRect>{QRect(0, 0, 1, 40)});
            if (askSecond) {
                // In this case, triggering the chart first opens a second range prompt in the
                // workbook window; the prompt follows the window's selection.
                w.form->whichPercentageAction->trigger();
                auto *second = window->findChild<RangePromptDialog *>(QStringLiteral("secondRangePrompt"));
                QVERIFY(second);
                selectAreas(window, {QRect(1, 20, 1, 40)});
                QCOMPARE(second->reference(), QStringLiteral("Names!$B$21:$B$60"));
                second->okButton()->click();
            }
            // After OK on the second prompt the chart dialog is already open, so it is looked up
            // instead of opened again.
            PercentageChartDialog *dialog = askSecond ? w.form->findChild<PercentageChartDialog *>() : openChart(*w.form);
            QVERIFY(dialog);
            QVERIFY(QTest::qWaitFor([dialog] { return !dialog->surveying(); }, 60000));
            QCoreApplication::processEvents();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            rows = dialog->chart()->rows();
            current = dialog->chart()->current();
            PercentageChart *chart = dialog->chart();
            // The pointer moves over the 85 % bar before the click, as a user's would.
            QTest::mouseMove(chart, chart->barColumn(85).center());
            QTest::mouseClick(chart, Qt::LeftButton, {}, chart->barColumn(85).center());
            percentageAfterClick = w.form->Text1->text();
            QCOMPARE(chart->current(), 85);
            QCOMPARE(files::Settings().read(files::keys::Percentage, {}), QStringLiteral("85"));
            dialog->close();
            // Cancelling the first prompt ends this run without marking anything.
            prompt->cancelButton()->click();
        });
        realRun(*w.form, book, {});
        // Drops the survey handler, so the real runs below answer their prompts only through
        // realRun.
        disconnect(&w.form->workbookWindows(), nullptr, this, nullptr);
        QCOMPARE(current, 75);
        QCOMPARE(percentageAfterClick, QStringLiteral("85"));
        // One row for each whole percentage from 50 to 100: 51 rows.
        QCOMPARE(int(rows.size()), 51);
        QCOMPARE(rows.front().percent, 50);
        QVERIFY(rows.front().cells > rows.back().cells); // the data has near matches below 100 %

        const QStringList references = twoRanges ? QStringList{QStringLiteral("Names!A1:A40"), QStringLiteral("Names!B21:B60")}
                                                 : QStringList{QStringLiteral("Names!A1:A40")};
        for (int percent : {55, 70, 85, 100}) {
            // Each run starts from the unmarked original, so marks from an earlier percentage
            // cannot change the count.
            QFile::remove(book);
            QVERIFY(QFile::copy(original, book));
            w.form->Text1->setText(QString::number(percent));
            const host::WorkbookMarks marks = realRun(*w.form, book, references);
            // Rows start at 50 %, so 85 % is row 35.
            const engine::SurveyRow &row = rows[std::size_t(percent - 50)];
            std::set<std::tuple<std::u16string, int, int>> cells; // a cell marked again is listed again
            for (const host::MarkedCell &mark : marks.cells)
                cells.insert({mark.sheet, mark.row, mark.column});
            QCOMPARE(row.percent, percent);
            // The set keeps each cell once, so the chart's count is compared with the number of
            // distinct marked cells.
            QCOMPARE(row.cells, std::uint64_t(cells.size()));
            QCOMPARE(row.groups, std::uint64_t(marks.groups()));
        }
    }

    void withoutASelectionItSaysWhatToDo()
    {
        SettingsSandbox sandbox;
        QTemporaryDir folder;
        const QString book = folder.filePath(QStringLiteral("names.xlsx"));
        writeNamesBook(book, 4);
        Window w(folder.path());
        // No workbook window is open yet, so the action only shows a message.
        w.form->whichPercentageAction->trigger();
        QCOMPARE(w.messages.shown.size(), 1);
        QVERIFY(w.messages.shown.last().text.startsWith(QStringLiteral("Open a workbook first")));

        connect(&w.form->workbookWindows(), &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
            // The prompt's workbook window now has nothing selected when the chart is asked for.
            qobject_cast<WorkbookWindow *>(prompt->parentWidget())->table()->clearSelection();
            w.form->whichPercentageAction->trigger();
            prompt->cancelButton()->click();
        });
        realRun(*w.form, book, {});
        QCOMPARE(w.messages.shown.size(), 3); // then the run's "Done."
        QVERIFY(w.messages.shown[1].text.startsWith(QStringLiteral("Select the cells")));
        // Neither attempt created a chart dialog.
        QVERIFY(!w.form->findChild<PercentageChartDialog *>());
    }

    void referenceAreas_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QStringList>("areas");
        QTest::newRow("one") << "Sheet1!$A$1:$A$9" << QStringList{"Sheet1!$A$1:$A$9"};
        QTest::newRow("two") << "Sheet1!$A$1:$A$9,Sheet1!$C$2" << QStringList{"Sheet1!$A$1:$A$9", "Sheet1!$C$2"};
        // A comma inside a quoted sheet name does not split the areas, and the doubled quote is
        // kept as written.
        QTest::newRow("comma and quote in a name")
            << "'a, b''s'!$A$1,'a, b''s'!$B$1" << QStringList{"'a, b''s'!$A$1", "'a, b''s'!$B$1"};
        // An empty reference gives no areas.
        QTest::newRow("empty") << "" << QStringList{};
    }
    void referenceAreas()
    {
        QFETCH(QString, reference);
        QFETCH(QStringList, areas);
        QCOMPARE(ui::referenceAreas(reference), areas);
    }
};

QTEST_MAIN(WhichPercentageTest)
#include "WhichPercentageTest.moc"
