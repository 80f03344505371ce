// The workbook window: the open workbook as the spreadsheet application would show it (sheet tabs, column letters,
// row numbers, displayed texts, fills and borders), updated as cells change. Selecting cells with the mouse or the
// keyboard, on any sheet and with Ctrl for several areas, gives the reference the range prompt takes; the prompt is
// docked beside the sheet while it waits. After a comparison the results panel stands beside the sheet.
#pragma once

#include "ResultsModel.h"

#include "host/Host.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTabBar;
class QSplitter;
class QTableView;
class QVBoxLayout;

namespace veltrane::ui {

class RangePromptDialog;
class ResultsPanel;
class WorkbookModel;

// Paints a cell's fill, text and borders (thin, medium and thick lines in their own colours). Text in the automatic
// colour is drawn light on a dark fill and dark on a light one.
class CellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A sheet name as a reference writes it: plain when it is letters, digits, "_" and "." only and cannot be taken
// for an address; otherwise in single quotes with quotes inside doubled.
QString quotedSheetName(const QString &name);

class WorkbookWindow : public QWidget
{
    Q_OBJECT
public:
    WorkbookWindow(host::WorkbookView *view, const QString &fileName, QWidget *parent = nullptr);

    WorkbookModel *model() const { return model_; }
    QTableView *table() const { return table_; }
    QTabBar *sheetTabs() const { return tabs_; }

    int currentSheet() const;
    void showSheet(int sheet); // sheets counted from 0 in workbook order
    void cellChanged(int sheet, std::int32_t row, std::int32_t column);
    void detach(); // the workbook is going away

    // The selection as a reference: "'Sheet 2'!$A$1:$B$9,'Sheet 2'!$D$1:$D$4"; empty when nothing is selected.
    QString selectionReference() const;

    void setProgress(const QString &text, int percent); // percent < 0 hides the bar

    // Shows the results panel beside the sheet (widening the window the first time). With review on, the panel
    // offers Save and Discard and the answer comes as reviewAnswered; closing the window or losing the workbook
    // answers Discard.
    void showResults(ComparisonResults results, bool review);
    bool reviewing() const;
    ResultsPanel *resultsPanel() const { return panel_; }

    // Docks the prompt at the window's right, beside the sheet, which gives up the room while the prompt is shown. The
    // prompt becomes a child of this window. While it waits, Enter and Esc in the sheet answer it as OK and Cancel.
    void dockPrompt(RangePromptDialog *prompt);
    RangePromptDialog *dockedPrompt() const;

    // Shows the sheet with that name, selects the cell (rows and columns from 1) and scrolls it into view. False when
    // there is no such sheet or cell.
    bool goToCell(const QString &sheet, int row, int column);

signals:
    void selectionReferenceChanged(const QString &reference);
    void closing();
    void reviewAnswered(bool save);
    // Esc in the window with no prompt waiting: the user may want the comparison stopped.
    void escapePressed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitColumns();
    void answerReview(bool save);

    host::WorkbookView *view_;
    WorkbookModel *model_;
    QTableView *table_;
    QTabBar *tabs_;
    QLabel *statusLabel_;
    QProgressBar *progressBar_;
    QSplitter *splitter_;
    ResultsPanel *panel_;
    QVBoxLayout *promptColumn_ = nullptr;
    QString sheetName_;
    QPointer<RangePromptDialog> prompt_;
};

} // namespace veltrane::ui
