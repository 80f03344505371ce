// The workbook window and its cell painter.
#include "WorkbookWindow.h"

#include "ResultsPanel.h"
#include "WorkbookModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

namespace veltrane::ui {

namespace {

int penWidth(int weight)
{
    switch (weight) {
    case host::xl::Thick:
        return 3;
    case host::xl::Medium:
        return 2;
    default:
        return 1;
    }
}

void drawEdge(QPainter *painter, const host::BorderLook &edge, QPointF from, QPointF to)
{
    if (!edge.visible)
        return;
    QPen pen(QColor::fromRgb(edge.rgb));
    pen.setWidth(penWidth(edge.weight));
    pen.setCapStyle(Qt::SquareCap);
    if (edge.weight == host::xl::Hairline)
        pen.setStyle(Qt::DotLine);
    painter->setPen(pen);
    painter->drawLine(from, to);
}

} // namespace

void CellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *stored = static_cast<const host::CellLook *>(index.data(WorkbookModel::LookRole).value<const void *>());
    if (!stored) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const host::CellLook look = *stored; // the model's cache may move on while this cell is painted
    const QRect rect = option.rect;
    painter->save();
    if (look.fillRgb)
        painter->fillRect(rect, QColor::fromRgb(*look.fillRgb));
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(rect, QColor(0, 100, 220, 60)); // a tint, so fills stay visible under the selection
    }
    if (!look.text.empty()) {
        const QString text = QString::fromStdU16String(look.text);
        const auto alignment = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        const QRect textRect = rect.adjusted(4, 0, -4, 0);
        painter->setPen(textColour(look));
        painter->setFont(option.font);
        painter->drawText(textRect, static_cast<int>(alignment),
                          option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    }
    // Each edge is drawn inside the cell, its full width visible however the neighbours are painted.
    auto inset = [](const host::BorderLook &edge) { return edge.visible ? penWidth(edge.weight) / 2.0 : 0.0; };
    const QRectF r(rect);
    const double l = r.left() + inset(look.left);
    const double t = r.top() + inset(look.top);
    const double rt = r.right() + 1 - std::max(1.0, penWidth(look.right.weight) / 2.0 + 0.5);
    const double b = r.bottom() + 1 - std::max(1.0, penWidth(look.bottom.weight) / 2.0 + 0.5);
    drawEdge(painter, look.left, {l, r.top()}, {l, r.bottom()});
    drawEdge(painter, look.top, {r.left(), t}, {r.right(), t});
    drawEdge(painter, look.bottom, {r.left(), b}, {r.right(), b});
    drawEdge(painter, look.right, {rt, r.top()}, {rt, r.bottom()});
    painter->restore();
}

QString quotedSheetName(const QString &name)
{
    static const QRegularExpression cellLike(QStringLiteral("^[A-Za-z]{1,3}[0-9]+$|^[Rr][0-9]*([Cc][0-9]*)?$"));
    bool plain = !name.isEmpty() && !name.front().isDigit() && !cellLike.match(name).hasMatch();
    for (QChar c : name) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                        c == u'_' || c == u'.' || c.unicode() >= 0x80;
        plain = plain && ok;
    }
    if (plain)
        return name;
    QString quoted = name;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

WorkbookWindow::WorkbookWindow(host::WorkbookView *view, const QString &fileName, QWidget *parent)
    : QWidget(parent, Qt::Window), view_(view), model_(new WorkbookModel(view, this)), table_(new QTableView(this)),
      tabs_(new QTabBar(this)), statusLabel_(new QLabel(this)), progressBar_(new QProgressBar(this)),
      splitter_(new QSplitter(Qt::Horizontal, this)), panel_(new ResultsPanel(splitter_))
{
    setObjectName(QStringLiteral("workbookWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QFileInfo(fileName).fileName() + QStringLiteral(" - Veltrane"));
    resize(900, 600);

    table_->setObjectName(QStringLiteral("workbookTableView"));
    table_->setModel(model_);
    table_->setItemDelegate(new CellDelegate(table_));
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setCornerButtonEnabled(false);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setGridStyle(Qt::SolidLine);
    // Fixed section sizes keep a sheet of a million rows as quick as a small one.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setDefaultSectionSize(90);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->verticalHeader()->setMinimumWidth(44);
    table_->setStyleSheet(QStringLiteral("QTableView { gridline-color: #d4d4d4; background: white; "
                                        "selection-background-color: transparent; selection-color: black; }"));

    tabs_->setObjectName(QStringLiteral("sheetTabBar"));
    tabs_->setShape(QTabBar::RoundedSouth);
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    if (view_) {
        for (int sheet = 0; sheet < view_->sheetCount(); ++sheet) {
            if (view_->sheetHidden(sheet))
                continue;
            const int tab = tabs_->addTab(QString::fromStdU16String(view_->sheetName(sheet)));
            tabs_->setTabData(tab, sheet);
        }
    }

    statusLabel_->setObjectName(QStringLiteral("progressLabel"));
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setRange(0, 100);
    progressBar_->setMaximumWidth(160);
    progressBar_->setVisible(false);

    auto *sheetArea = new QWidget(splitter_);
    sheetArea->setObjectName(QStringLiteral("sheetArea"));
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 6, 0);
    bottom->addWidget(tabs_, 1);
    bottom->addWidget(statusLabel_);
    bottom->addWidget(progressBar_);
    auto *sheetLayout = new QVBoxLayout(sheetArea);
    sheetLayout->setContentsMargins(0, 0, 0, 2);
    sheetLayout->setSpacing(0);
    sheetLayout->addWidget(table_, 1);
    sheetLayout->addLayout(bottom);
    splitter_->setObjectName(QStringLiteral("resultsSplitter"));
    splitter_->addWidget(sheetArea);
    splitter_->addWidget(panel_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setChildrenCollapsible(false);
    panel_->setVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    connect(panel_, &ResultsPanel::cellChosen, this,
            [this](const QString &sheet, int row, int column) { goToCell(sheet, row, column); });
    connect(panel_, &ResultsPanel::saveClicked, this, [this] { answerReview(true); });
    connect(panel_, &ResultsPanel::discardClicked, this, [this] { answerReview(false); });

    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab >= 0)
            showSheet(tabs_->tabData(tab).toInt());
    });
    connect(model_, &QAbstractItemModel::modelReset, this, &WorkbookWindow::fitColumns);
    auto selectionChanged = [this] { emit selectionReferenceChanged(selectionReference()); };
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionChanged);
    connect(model_, &QAbstractItemModel::modelReset, this, selectionChanged);

    if (view_) {
        const int active = model_->sheet();
        for (int tab = 0; tab < tabs_->count(); ++tab)
            if (tabs_->tabData(tab).toInt() == active)
                tabs_->setCurrentIndex(tab);
        sheetName_ = QString::fromStdU16String(view_->sheetName(model_->sheet()));
    }
    fitColumns();
}

void WorkbookWindow::fitColumns()
{
    // The workbook's own column widths are not kept; the first rows' texts give a width that shows them.
    constexpr int kSampleRows = 200;
    constexpr int kFittedColumns = 60;
    const QFontMetrics metrics(table_->font());
    const int rows = std::min(model_->rowCount(), kSampleRows);
    const int columns = std::min(model_->columnCount(), kFittedColumns);
    for (int column = 0; column < columns; ++column) {
        int width = 0;
        for (int row = 0; row < rows; ++row) {
            const auto &text = model_->look(row, column).text;
            if (!text.empty())
                width = std::max(width, metrics.horizontalAdvance(QString::fromStdU16String(text)));
        }
        table_->setColumnWidth(column, std::clamp(width + 14, 64, 320));
    }
}

int WorkbookWindow::currentSheet() const
{
    return model_->sheet();
}

void WorkbookWindow::showSheet(int sheet)
{
    if (!view_ || sheet == model_->sheet() || sheet < 0 || sheet >= view_->sheetCount())
        return;
    sheetName_ = QString::fromStdU16String(view_->sheetName(sheet));
    model_->setSheet(sheet);
    for (int tab = 0; tab < tabs_->count(); ++tab)
        if (tabs_->tabData(tab).toInt() == sheet && tabs_->currentIndex() != tab)
            tabs_->setCurrentIndex(tab);
}

void WorkbookWindow::cellChanged(int sheet, std::int32_t row, std::int32_t column)
{
    model_->cellChanged(sheet, row, column);
}

void WorkbookWindow::detach()
{
    view_ = nullptr;
    model_->detach();
    answerReview(false);
}

QString WorkbookWindow::selectionReference() const
{
    const QItemSelection selection = table_->selectionModel()->selection();
    const int rows = model_->rowCount();
    const int columns = model_->columnCount();
    const QString prefix = quotedSheetName(sheetName_) + QLatin1Char('!');
    QStringList areas;
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid())
            continue;
        const QString firstColumn = QLatin1Char('$') + columnName(range.left() + 1);
        const QString lastColumn = QLatin1Char('$') + columnName(range.right() + 1);
        const QString firstRow = QLatin1Char('$') + QString::number(range.top() + 1);
        const QString lastRow = QLatin1Char('$') + QString::number(range.bottom() + 1);
        QString area;
        if (range.top() == 0 && range.bottom() == rows - 1)
            area = firstColumn + QLatin1Char(':') + lastColumn; // whole columns
        else if (range.left() == 0 && range.right() == columns - 1)
            area = firstRow + QLatin1Char(':') + lastRow; // whole rows
        else if (range.top() == range.bottom() && range.left() == range.right())
            area = firstColumn + firstRow;
        else
            area = firstColumn + firstRow + QLatin1Char(':') + lastColumn + lastRow;
        areas << prefix + area;
    }
    return areas.join(QLatin1Char(','));
}

void WorkbookWindow::closeEvent(QCloseEvent *event)
{
    emit closing();
    answerReview(false);
    QWidget::closeEvent(event);
}

void WorkbookWindow::showResults(ComparisonResults results, bool review)
{
    if (panel_->isHidden()) {
        // The window grows by the panel's width, as far as the screen allows, and stays on it.
        constexpr int kPanelWidth = 580;
        const int sheetWidth = splitter_->width() > 0 ? splitter_->width() : width();
        QRect place = geometry();
        place.setWidth(width() + kPanelWidth);
        if (const QScreen *screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            place.setWidth(std::min(place.width(), available.width()));
            if (place.right() > available.right())
                place.moveRight(available.right());
            place.moveLeft(std::max(place.left(), available.left()));
        }
        if (!isMaximized() && !isFullScreen())
            setGeometry(place);
        panel_->setVisible(true);
        splitter_->setSizes({std::max(sheetWidth, place.width() - kPanelWidth), kPanelWidth});
    }
    panel_->showResults(std::move(results));
    panel_->setReview(review);
}

bool WorkbookWindow::reviewing() const
{
    return panel_->reviewing();
}

void WorkbookWindow::answerReview(bool save)
{
    if (!panel_->reviewing())
        return;
    panel_->setReview(false);
    emit reviewAnswered(save);
}

bool WorkbookWindow::goToCell(const QString &sheet, int row, int column)
{
    if (!view_)
        return false;
    int found = -1;
    for (int i = 0; i < view_->sheetCount() && found < 0; ++i)
        if (QString::fromStdU16String(view_->sheetName(i)) == sheet)
            found = i;
    if (found < 0)
        return false;
    showSheet(found);
    const QModelIndex cell = model_->index(row - 1, column - 1);
    if (!cell.isValid())
        return false;
    table_->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
    table_->scrollTo(cell, QAbstractItemView::PositionAtCenter);
    return true;
}

void WorkbookWindow::setProgress(const QString &text, int percent)
{
    statusLabel_->setText(text);
    progressBar_->setVisible(percent >= 0);
    if (percent >= 0)
        progressBar_->setValue(percent);
}

} // namespace veltrane::ui
