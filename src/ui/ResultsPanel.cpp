// The results panel.
#include "ResultsPanel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace veltrane::ui {

// Every child widget and the model are created with this panel as parent, so Qt deletes them along
// with the panel.
ResultsPanel::ResultsPanel(QWidget *parent)
    : QWidget(parent), model_(new ResultsModel(this)), title_(new QLabel(this)), totals_(new QLabel(this)),
      tree_(new QTreeView(this)), reviewNote_(new QLabel(this)), save_(new QPushButton(QStringLiteral("Save"), this)),
      discard_(new QPushButton(QStringLiteral("Discard"), this))
{
    setObjectName(QStringLiteral("resultsPanel"));
    title_->setObjectName(QStringLiteral("resultsTitleLabel"));
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    totals_->setObjectName(QStringLiteral("totalsLabel"));
    totals_->setTextFormat(Qt::PlainText);

    tree_->setObjectName(QStringLiteral("resultsTreeView"));
    tree_->setModel(model_);
    tree_->setUniformRowHeights(true); // tens of thousands of cells scroll without measuring each row
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setAllColumnsShowFocus(true);
    tree_->setTextElideMode(Qt::ElideRight);
    // Places, partners and scores get the room their usual texts need; the cell texts take the rest.
    const QFontMetrics metrics(tree_->font());
    // A typical reference width sizes both reference columns. The Place column adds two
    // indentation steps for the cell level, the swatch icon and some padding.
    const int place = metrics.horizontalAdvance(QStringLiteral("Sheet1!AB100"));
    const int swatch = tree_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree_);
    // With last-section stretch off and only the Text column set to stretch, spare width goes to
    // the cell texts and the Score column keeps its width.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(QHeaderView::Interactive);
    tree_->header()->setSectionResizeMode(ResultsModel::TextColumn, QHeaderView::Stretch);
    tree_->setColumnWidth(ResultsModel::PlaceColumn, 2 * tree_->indentation() + swatch + place + 16);
    tree_->setColumnWidth(ResultsModel::PartnerColumn, place + 12);
    tree_->setColumnWidth(ResultsModel::ScoreColumn,
                          metrics.horizontalAdvance(QStringLiteral("best 100%, lowest 100%")) + 12);

    reviewNote_->setObjectName(QStringLiteral("reviewNoteLabel"));
    reviewNote_->setTextFormat(Qt::PlainText);
    reviewNote_->setWordWrap(true);
    reviewNote_->setText(QStringLiteral("Not saved yet. Save writes these marks into the workbook; Discard leaves the "
                                        "file as it was."));
    save_->setObjectName(QStringLiteral("saveButton"));
    discard_->setObjectName(QStringLiteral("discardButton"));
    // Turned off so that neither button can become the default button that Enter presses when the
    // panel sits in a dialog.
    save_->setAutoDefault(false);
    discard_->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save_);
    buttons->addWidget(discard_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(title_);
    layout->addWidget(totals_);
    layout->addWidget(tree_, 1);
    layout->addWidget(reviewNote_);
    layout->addLayout(buttons);
    // Starts with the note and both buttons hidden until a workbook waits to be saved.
    setReview(false);

    // Clicks and activation both go to choose. Group rows yield no marked cell, so choosing one
    // emits nothing.
    connect(tree_, &QTreeView::clicked, this, &ResultsPanel::choose);
    connect(tree_, &QTreeView::activated, this, &ResultsPanel::choose);
    connect(save_, &QPushButton::clicked, this, &ResultsPanel::saveClicked);
    connect(discard_, &QPushButton::clicked, this, &ResultsPanel::discardClicked);
}

// The title shows the file name, with the full path as its tooltip. The totals are computed before
// the results are moved into the model, because after the move results.marks can no longer be
// relied on.
void ResultsPanel::showResults(ComparisonResults results)
{
    title_->setText(QFileInfo(results.path).fileName());
    title_->setToolTip(results.path);
    totals_->setText(resultsTotals(results.marks));
    model_->setResults(std::move(results));
    // When there is only one group, it is unfolded at once so its cells show without an extra
    // click.
    if (model_->rowCount() == 1)
        tree_->expand(model_->index(0, 0));
}

// Visibility and enabled state are switched together, so hidden buttons cannot fire through a
// shortcut or a test click.
void ResultsPanel::setReview(bool review)
{
    reviewing_ = review;
    reviewNote_->setVisible(review);
    save_->setVisible(review);
    discard_->setVisible(review);
    save_->setEnabled(review);
    discard_->setEnabled(review);
}

void ResultsPanel::choose(const QModelIndex &index)
{
    if (const host::MarkedCell *cell = model_->markedCell(index))
        emit cellChosen(QString::fromStdU16String(cell->sheet), cell->row, cell->column);
}

} // namespace veltrane::ui
