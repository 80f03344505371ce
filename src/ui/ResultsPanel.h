// The results panel beside the sheet: the totals of a workbook's comparison, its groups unfolding to their cells,
// and, while the workbook waits to be saved, "Save" and "Discard".
#pragma once

#include "ResultsModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeView;

namespace veltrane::ui {

class ResultsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ResultsPanel(QWidget *parent = nullptr);

    void showResults(ComparisonResults results);
    // With review on, the panel says the marks are not saved yet and offers Save and Discard.
    void setReview(bool review);
    bool reviewing() const { return reviewing_; }

    ResultsModel *model() const { return model_; }
    QTreeView *tree() const { return tree_; }
    QLabel *totalsLabel() const { return totals_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *discardButton() const { return discard_; }

signals:
    // A cell row was clicked or activated: the cell to show (rows and columns from 1).
    void cellChosen(const QString &sheet, int row, int column);
    void saveClicked();
    void discardClicked();

private:
    void choose(const QModelIndex &index);

    ResultsModel *model_;
    QLabel *title_;
    QLabel *totals_;
    QTreeView *tree_;
    QLabel *reviewNote_;
    QPushButton *save_;
    QPushButton *discard_;
    bool reviewing_ = false;
};

} // namespace veltrane::ui
