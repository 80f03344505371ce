// The workbook window and its cell painter.
#include "WorkbookWindow.h"

#include "RangePromptDialog.h"
#include "ResultsPanel.h"
#include "WorkbookModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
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

// Draws one cell edge in the edge's colour and width; an invisible edge draws nothing. Square caps
// extend each line by half a pen width at both ends, so the corner where two edges meet is filled.
// A hairline is drawn as a dotted line one pixel wide.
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

// The sheet grid with the spreadsheet keys: Ctrl+End selects the last used cell and Ctrl+Home the first (with Shift,
// everything from the anchor up to it), Ctrl+Space selects the whole columns of the selection and Shift+Space its
// whole rows, Ctrl+PageDown and Ctrl+PageUp move between sheet tabs. Enter and Esc go to the window (the prompt, or
// the question to stop); Tab leaves the grid.
class SheetView : public QTableView
{
public:
    // Tab key navigation is off, so Tab moves focus out of the grid instead of to the next cell.
    // The tab bar is only held here for Ctrl+PageUp and Ctrl+PageDown.
    SheetView(QTabBar *tabs, QWidget *parent) : QTableView(parent), tabs_(tabs) { setTabKeyNavigation(false); }

protected:
    // While keyPressEvent has set jump_, every cursor action goes to the jump target instead of
    // its usual move: the model's last used cell, or (1, 1). The model's positions count from 1
    // and indexes count from 0, so a last used cell of (40, 5) becomes row 39, column 4. With no
    // jump, or a model that is not a WorkbookModel, the base movement applies.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        auto *sheet = qobject_cast<WorkbookModel *>(model());
        if (jump_ != Jump::None && sheet) {
            const auto [row, column] = jump_ == Jump::LastUsed ? sheet->lastUsedCell() : std::pair{1, 1};
            return sheet->index(row - 1, column - 1);
        }
        return QTableView::moveCursor(action, modifiers);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // The keypad flag is dropped so keypad Enter acts like main Enter, and the exact modifier
        // comparisons below are not spoiled by it.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        switch (event->key()) {
        case Qt::Key_End:
        case Qt::Key_Home:
            if (modifiers & Qt::ControlModifier) {
                // The grid moves only its cursor on Ctrl; as the same key without Ctrl it selects as other moves do.
                QKeyEvent plainMove(event->type(), event->key(), event->modifiers() & ~Qt::ControlModifier,
                                    event->text(), event->isAutoRepeat(), event->count());
                // Setting jump_ around the base handler lets QTableView do its usual selection
                // work (Shift extends from the anchor) while moveCursor supplies the target. It is
                // reset at once, so later keys move normally.
                jump_ = event->key() == Qt::Key_End ? Jump::LastUsed : Jump::First;
                QTableView::keyPressEvent(&plainMove);
                jump_ = Jump::None;
                // Already there, the grid does nothing; the cell is selected all the same.
                if (!(modifiers & Qt::ShiftModifier) && currentIndex().isValid())
                    selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
                // The original event takes the acceptance of the copy that was actually handled.
                event->setAccepted(plainMove.isAccepted());
                return;
            }
            break;
        // Ignoring these keys lets them propagate to the WorkbookWindow's keyPressEvent.
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->ignore(); // the window answers these
            return;
        case Qt::Key_Space:
            // Only exact matches count: Ctrl+Shift+Space and plain Space fall through to the base
            // handler. Ctrl picks whole columns (Vertical), Shift whole rows (Horizontal).
            if (modifiers == Qt::ControlModifier || modifiers == Qt::ShiftModifier) {
                selectWhole(modifiers == Qt::ControlModifier ? Qt::Vertical : Qt::Horizontal);
                return;
            }
            break;
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
            // The step is clamped and does not wrap: with 3 tabs and tab 2 current, 2 + 1 clamps
            // to 2. A changed index fires the window's currentChanged handler, which shows that
            // sheet.
            if (modifiers == Qt::ControlModifier && tabs_->count() > 0) {
                const int step = event->key() == Qt::Key_PageDown ? 1 : -1;
                tabs_->setCurrentIndex(std::clamp(tabs_->currentIndex() + step, 0, tabs_->count() - 1));
                return;
            }
            break;
        default:
            break;
        }
        QTableView::keyPressEvent(event);
    }

private:
    // The whole columns (Qt::Vertical) or rows (Qt::Horizontal) that the selection, or the current cell, touches.
    void selectWhole(Qt::Orientation lines)
    {
        // With no selection, the current cell stands in for one. With neither, nothing is
        // selected.
        QItemSelectionModel *selection = selectionModel();
        const QModelIndex current = currentIndex();
        QItemSelection touched = selection->selection();
        if (touched.isEmpty() && current.isValid())
            touched.select(current, current);
        if (touched.isEmpty())
            return;
        // Each touched range is stretched to the model's full extent. Selected rows 3 to 4 and
        // columns 2 to 3 become rows 1 to the last row for Ctrl+Space, or columns 1 to the last
        // column for Shift+Space.
        const int lastRow = model()->rowCount() - 1;
        const int lastColumn = model()->columnCount() - 1;
        QItemSelection whole;
        for (const QItemSelectionRange &range : touched) {
            if (lines == Qt::Vertical)
                whole.select(model()->index(0, range.left()), model()->index(lastRow, range.right()));
            else
                whole.select(model()->index(range.top(), 0), model()->index(range.bottom(), lastColumn));
        }
        // The new selection replaces the old one. The current index is then restored with
        // NoUpdate, so the cursor stays put without altering the new selection.
        selection->select(whole, QItemSelectionModel::ClearAndSelect);
        if (current.isValid())
            selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }

    // The pending jump target during a Ctrl+Home or Ctrl+End key press, read by moveCursor; it is
    // None at all other times.
    enum class Jump
    {
        None,
        LastUsed,
        First
    };
    QTabBar *tabs_;
    Jump jump_ = Jump::None;
};

} // namespace

// The model hands out a pointer to its cached look through LookRole; without one, the default
// painting is used. Painting runs fill, selection tint, text, then borders, so the borders stay
// above the tint.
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
    // fillRgb is optional; a cell without a fill shows the view's own background.
    if (look.fillRgb)
        painter->fillRect(rect, QColor::fromRgb(*look.fillRgb));
    // The style sheet makes the selection background transparent, so this tint is the only visible
    // mark of a selected cell.
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(rect, QColor(0, 100, 220, 60)); // a tint, so fills stay visible under the selection
    }
    if (!look.text.empty()) {
        const QString text = QString::fromStdU16String(look.text);
        const auto alignment = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Four pixels of padding on each side. Word wrap is off, so text wider than what remains
        // is cut with an ellipsis at the right.
        const QRect textRect = rect.adjusted(4, 0, -4, 0);
        painter->setPen(textColour(look));
        painter->setFont(option.font);
        painter->drawText(textRect, static_cast<int>(alignment),
                          option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    }
    // Each edge is drawn inside the cell, its full width visible however the neighbours are painted.
    auto inset = [](const host::BorderLook &edge) { return edge.visible ? penWidth(edge.weight) / 2.0 : 0.0; };
    const QRectF r(rect);
    // Left and top lines move inward by half their pen width, so a wide pen is not clipped at the
    // cell's edge: a 3-pixel thick edge sits 1.5 pixels in. An invisible edge has no inset.
    const double l = r.left() + inset(look.left);
    const double t = r.top() + inset(look.top);
    // Right and bottom lines move inward by half the pen width plus a half, and by at least one
    // pixel. A 1-pixel pen gives 1.0, so the line lands on right(). A 2-pixel pen gives 1.5, and a
    // 3-pixel pen gives 2.0, one pixel further in.
    const double rt = r.right() + 1 - std::max(1.0, penWidth(look.right.weight) / 2.0 + 0.5);
    const double b = r.bottom() + 1 - std::max(1.0, penWidth(look.bottom.weight) / 2.0 + 0.5);
    // Bottom and right are drawn after left and top, so they paint last where the lines cross.
    drawEdge(painter, look.left, {l, r.top()}, {l, r.bottom()});
    drawEdge(painter, look.top, {r.left(), t}, {r.right(), t});
    drawEdge(painter, look.bottom, {r.left(), b}, {r.right(), b});
    drawEdge(painter, look.right, {rt, r.top()}, {rt, r.bottom()});
    // Restoring undoes the pen and font changes, so the next cell starts from the view's painter
    // state.
    painter->restore();
}

// A name stays plain only when every rule holds: it is not empty, its first character is not a
// digit, it does not match the address pattern, and each character is an ASCII letter or digit,
// "_", "." or a code at or above 0x80. The pattern catches A1-style names, one to three letters
// then digits such as "AB12", and R1C1-style names such as "R", "R5", "RC" or "R2C3". An empty
// name comes back as a pair of quotes.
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
    // Inner quotes are doubled before wrapping: It's becomes 'It''s', and "Q1 Data" becomes 'Q1
    // Data' because of its space.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The view may be null. The model is still built on it, but the tabs and sheet name below are then
// left empty. With delete-on-close off, closing only hides the window, and deleting it is left to
// whoever holds it.
WorkbookWindow::WorkbookWindow(host::WorkbookView *view, const QString &fileName, QWidget *parent)
    : QWidget(parent, Qt::Window), view_(view), model_(new WorkbookModel(view, this)), tabs_(new QTabBar(this)),
      statusLabel_(new QLabel(this)), progressBar_(new QProgressBar(this)),
      splitter_(new QSplitter(Qt::Horizontal, this)), panel_(new ResultsPanel(splitter_))
{
    setObjectName(QStringLiteral("workbookWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QFileInfo(fileName).fileName() + QStringLiteral(" - Veltrane"));
    resize(900, 600);

    // The grid needs the tab bar for its page keys, which is why tabs_ is created in the
    // initialiser list first.
    table_ = new SheetView(tabs_, this);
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
    // Columns stay resizable by the user; fitColumns sets their starting widths.
    table_->horizontalHeader()->setDefaultSectionSize(90);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->verticalHeader()->setMinimumWidth(44);
    // The transparent selection background leaves selection drawing to CellDelegate's tint.
    table_->setStyleSheet(QStringLiteral("QTableView { gridline-color: #d4d4d4; background: white; "
                                        "selection-background-color: transparent; selection-color: black; }"));

    tabs_->setObjectName(QStringLiteral("sheetTabBar"));
    tabs_->setShape(QTabBar::RoundedSouth);
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    // Hidden sheets get no tab. Each tab stores its sheet's workbook index as data, because tab
    // positions and sheet numbers can differ: with sheet 1 hidden, tab 1 holds sheet 2.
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
    // The bar stays hidden until setProgress gets a percent of zero or more.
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
    // All extra width goes to the sheet side. The panel stays hidden until showResults, and
    // neither side can be collapsed by dragging.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setChildrenCollapsible(false);
    panel_->setVisible(false);
    // The prompt's place is a column at the right, which takes room only while a prompt is shown in it.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter_, 1);
    // The column starts with only a stretch. dockPrompt inserts the prompt at index 0, above that
    // stretch, so the prompt sits at the top.
    promptColumn_ = new QVBoxLayout;
    promptColumn_->setContentsMargins(0, 0, 0, 0);
    promptColumn_->addStretch(1);
    layout->addLayout(promptColumn_);

    // The panel's Save and Discard go through answerReview, which does nothing unless a review is
    // open.
    connect(panel_, &ResultsPanel::cellChosen, this,
            [this](const QString &sheet, int row, int column) { goToCell(sheet, row, column); });
    connect(panel_, &ResultsPanel::saveClicked, this, [this] { answerReview(true); });
    connect(panel_, &ResultsPanel::discardClicked, this, [this] { answerReview(false); });

    // The bar reports -1 when it has no current tab. Otherwise the tab's data maps back to the
    // workbook sheet number.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab >= 0)
            showSheet(tabs_->tabData(tab).toInt());
    });
    // Each model reset, such as a sheet change, refits the column widths.
    connect(model_, &QAbstractItemModel::modelReset, this, &WorkbookWindow::fitColumns);
    auto selectionChanged = [this] { emit selectionReferenceChanged(selectionReference()); };
    // Only a change the user makes counts: another sheet tab shows an empty selection, and a waiting prompt keeps what
    // it holds.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionChanged);

    // Selects the tab of the model's starting sheet. If that fires currentChanged, showSheet
    // returns early because the model already holds that sheet. That early return is why
    // sheetName_ is set here directly.
    if (view_) {
        const int active = model_->sheet();
        for (int tab = 0; tab < tabs_->count(); ++tab)
            if (tabs_->tabData(tab).toInt() == active)
                tabs_->setCurrentIndex(tab);
        sheetName_ = QString::fromStdU16String(view_->sheetName(model_->sheet()));
    }
    // Called once directly, because the model is not reset during construction.
    fitColumns();
}

void WorkbookWindow::fitColumns()
{
    // The workbook's own column widths are not kept; the first rows' texts give a width that shows them.
    constexpr int kSampleRows = 200;
    constexpr int kFittedColumns = 60;
    const QFontMetrics metrics(table_->font());
    // A column's width is its widest text among the first 200 rows plus 14 pixels, clamped to
    // 64–320. A 100-pixel text gives 114, an empty column 64, and a 400-pixel text 320. Columns
    // past the 60th keep the default 90, and the table's font is used for every cell.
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
    // Ignored without a workbook, for the sheet already shown, or for an index out of range.
    if (!view_ || sheet == model_->sheet() || sheet < 0 || sheet >= view_->sheetCount())
        return;
    // sheetName_ is updated before the model switches, so it always names the sheet being shown.
    sheetName_ = QString::fromStdU16String(view_->sheetName(sheet));
    model_->setSheet(sheet);
    // Keeps the tab bar in step when the change came from elsewhere, such as goToCell. A hidden
    // sheet has no tab, so the bar is left as it is.
    for (int tab = 0; tab < tabs_->count(); ++tab)
        if (tabs_->tabData(tab).toInt() == sheet && tabs_->currentIndex() != tab)
            tabs_->setCurrentIndex(tab);
}

void WorkbookWindow::cellChanged(int sheet, std::int32_t row, std::int32_t column)
{
    model_->cellChanged(sheet, row, column);
}

// The view pointer is dropped first, so goToCell and showSheet refuse from now on. Any open review
// is then answered as Discard.
void WorkbookWindow::detach()
{
    view_ = nullptr;
    model_->detach();
    answerReview(false);
}

// Each selected range becomes one absolute area behind the quoted sheet name, and the areas are
// joined with commas; no selection gives an empty string. Indexes count from 0 and references from
// 1, so rows 2 to 8 read as $3:$9. The whole-columns test comes first, so a selection of every
// cell reads as whole columns.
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

// closing is emitted first, so the stop request and a docked prompt's reject act before the review
// is answered as Discard. The base class then lets the window close, which only hides it.
void WorkbookWindow::closeEvent(QCloseEvent *event)
{
    emit closing();
    answerReview(false);
    QWidget::closeEvent(event);
}

// Reached by keys the grid passes up, such as Enter and Esc. For Enter, a focused enabled button
// wins over the docked prompt, and with neither the key goes to the base class. Plain Esc is
// always consumed here.
void WorkbookWindow::keyPressEvent(QKeyEvent *event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A focused button takes Enter as it takes Space; elsewhere Enter is the waiting prompt's OK.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()); button && button->isEnabled()) {
            button->click();
            return;
        }
        if (RangePromptDialog *prompt = dockedPrompt()) {
            prompt->accept();
            return;
        }
    } else if (plain && event->key() == Qt::Key_Escape) {
        if (RangePromptDialog *prompt = dockedPrompt())
            prompt->reject();
        else
            emit escapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A different prompt already docked is rejected first. setParent with Qt::Widget turns the dialog
// into a child widget and hides it, which is why it is shown again after it is placed.
void WorkbookWindow::dockPrompt(RangePromptDialog *prompt)
{
    if (prompt_ && prompt_ != prompt)
        prompt_->reject();
    prompt_ = prompt;
    prompt->setParent(this, Qt::Widget);
    promptColumn_->insertWidget(0, prompt); // a child of this window from now on, placed by the layout
    prompt->show();
}

RangePromptDialog *WorkbookWindow::dockedPrompt() const
{
    // QPointer turns null once the prompt is deleted, so a deleted prompt never counts, and
    // neither does a hidden one. isVisibleTo takes a non-const pointer, hence the cast.
    return prompt_ && prompt_->isVisibleTo(const_cast<WorkbookWindow *>(this)) ? prompt_.data() : nullptr;
}

void WorkbookWindow::showResults(ComparisonResults results, bool review)
{
    // The window only grows the first time, while the panel is hidden. A 900-pixel window asks for
    // 1480; on a 1400-pixel screen area it is cut to 1400, moved left if its right edge passes the
    // screen's, and kept from starting before the screen's left edge. A maximised or full-screen
    // window keeps its geometry, and the panel takes room from the sheet.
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
        // The sheet asks for at least its previous width, and the panel for 580.
        splitter_->setSizes({std::max(sheetWidth, place.width() - kPanelWidth), kPanelWidth});
    }
    // Results and review state are replaced on every call, not only the first.
    panel_->showResults(std::move(results));
    panel_->setReview(review);
}

bool WorkbookWindow::reviewing() const
{
    return panel_->reviewing();
}

// A review is answered only once: review is switched off before the signal, so a later close or
// detach finds nothing to answer.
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
    // The first sheet in workbook order with exactly this name wins, hidden sheets included; a
    // hidden sheet is shown even though it has no tab.
    int found = -1;
    for (int i = 0; i < view_->sheetCount() && found < 0; ++i)
        if (QString::fromStdU16String(view_->sheetName(i)) == sheet)
            found = i;
    if (found < 0)
        return false;
    showSheet(found);
    // Row and column count from 1, so (1, 1) is index (0, 0). An out-of-range cell gives false,
    // but the sheet switch above has already happened.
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
    // The text is always set. A negative percent hides the bar and leaves its last value.
    progressBar_->setVisible(percent >= 0);
    if (percent >= 0)
        progressBar_->setValue(percent);
}

} // namespace veltrane::ui
