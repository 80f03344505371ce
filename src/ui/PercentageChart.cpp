// The percentage chart, its dialog, and the copy of the selected cells the survey reads off the window's thread.
#include "PercentageChart.h"

#include "host/Error.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>

namespace veltrane::ui {

namespace {

// The percentages the survey counts, both ends included (51 of them), also named in the busy text.
constexpr int kFrom = 50;
constexpr int kTo = 100;

// What a run reads of the cells of a range, read once: each visited cell's text and place, and the fill of the cells
// with a text. Reading it needs the workbook; using it does not, so the survey can count on another thread while the
// workbook window goes on painting. A read that failed fails again, the same way, when the survey makes it.
struct CellsCopy
{
    // A failed read is kept as the exception it raised, so one unreadable cell does not stop the
    // copy; text and place are read and can fail separately.
    struct Cell
    {
        std::u16string text;
        std::exception_ptr textError;
        std::int32_t row = 0, column = 0;
        std::exception_ptr placeError;
    };
    struct Fill
    {
        int colorIndex = host::xl::None;
        std::exception_ptr error;
    };
    // cells keeps the order forEachCell visited them in; fills is keyed by the cell's sheet row
    // and column.
    std::vector<Cell> cells;
    std::map<std::pair<std::int32_t, std::int32_t>, Fill> fills;
    std::int32_t row = 1, column = 1; // the range's first cell
    std::u16string sheetName;

    // All reading of the workbook happens here, so this must run where the workbook may be read,
    // which for the dialog is the window's thread.
    explicit CellsCopy(host::Range &range)
    {
        row = range.row();
        column = range.column();
        sheetName = range.sheetName();
        range.forEachCell([this](host::Range &cell) {
            Cell copy;
            try {
                copy.text = cell.text();
            } catch (...) {
                copy.textError = std::current_exception();
            }
            try {
                copy.row = cell.row();
                copy.column = cell.column();
            } catch (...) {
                copy.placeError = std::current_exception();
            }
            cells.push_back(std::move(copy));
        });
        // A fill is read only for a cell with a known place and with text or a failed text read;
        // empty cells, and places already read, are skipped, so a later fill question about an
        // empty cell gets xl::None.
        for (const Cell &cell : cells) {
            if (cell.placeError || (cell.text.empty() && !cell.textError) || fills.contains({cell.row, cell.column}))
                continue;
            Fill fill; // read through the range, the way the comparison reaches the cell
            try {
                // The sheet place is turned into a place relative to the range: with the range
                // starting at row 3, column 2, the cell at row 5, column 4 is read as cells(3, 3).
                fill.colorIndex = range.cells(cell.row - row + 1, cell.column - column + 1)->interiorColorIndex();
            } catch (...) {
                fill.error = std::current_exception();
            }
            fills.emplace(std::make_pair(cell.row, cell.column), fill);
        }
    }
};

// Every CopiedRange made from one copy shares that const CellsCopy, which is read and never
// changed after it is made; whole_ marks the range itself, cell_ a visited cell, and otherwise
// row_ and column_ give a sheet place.
class CopiedRange : public host::Range
{
public:
    // The whole range (whole), one visited cell of it (cell >= 0), or a cell reached by its place.
    CopiedRange(std::shared_ptr<const CellsCopy> copy, bool whole, std::int64_t cell, std::int32_t row,
                std::int32_t column)
        : copy_(std::move(copy)), whole_(whole), cell_(cell), row_(row), column_(column)
    {
    }

    // The whole range visits one CopiedRange per copied cell, in the copied order; any other range
    // visits only itself.
    void forEachCell(const std::function<void(host::Range &cell)> &visit) override
    {
        if (!whole_) {
            visit(*this);
            return;
        }
        for (std::size_t k = 0; k < copy_->cells.size(); ++k) {
            CopiedRange cell(copy_, false, std::int64_t(k), 0, 0);
            visit(cell);
        }
    }
    std::u16string text() override
    {
        // The comma expression makes a kept text failure rethrow; the empty string after it is
        // never returned.
        if (const CellsCopy::Cell *cell = own())
            return cell->textError ? (std::rethrow_exception(cell->textError), std::u16string()) : cell->text;
        return std::u16string(); // a cell the copy holds no text for is empty
    }
    std::int32_t row() override { return place().first; }
    std::int32_t column() override { return place().second; }
    // Mirrors the relative addressing of the host: from the range's first cell at (3, 2), cells(3,
    // 3) gives the place (5, 4), the same key the copy stored its fill under.
    host::RangePtr cells(std::int32_t row, std::int32_t column) override
    {
        const auto [r, c] = place();
        return std::make_shared<CopiedRange>(copy_, false, -1, r + row - 1, c + column - 1);
    }
    // A place with no fill in the copy (an empty or unvisited cell) has no fill; a fill whose read
    // failed rethrows that failure here.
    int interiorColorIndex() override
    {
        const auto [r, c] = place();
        const auto found = copy_->fills.find({r, c});
        if (found == copy_->fills.end())
            return host::xl::None;
        if (found->second.error)
            std::rethrow_exception(found->second.error);
        return found->second.colorIndex;
    }
    // Every setter throws, and formattingAllowed is false, so nothing the survey does can change
    // the copy.
    void setInteriorColorIndex(int) override { readOnly(); }
    void setBorderLineStyle(int, int) override { readOnly(); }
    void setBorderWeight(int, int) override { readOnly(); }
    void setBorderColorIndex(int, int) override { readOnly(); }
    std::u16string sheetName() override { return copy_->sheetName; }
    // Column letters are built from the right in base 26 with no zero digit: column 28 gives 'B'
    // from (27 % 26) and then 'A' from 1, so row 5 gives "AB5".
    std::string address() override
    {
        const auto [r, c] = place();
        std::string letters;
        for (std::int32_t n = c; n > 0; n = (n - 1) / 26)
            letters.insert(letters.begin(), char('A' + (n - 1) % 26));
        return letters + std::to_string(r);
    }
    bool formattingAllowed() override { return false; }

private:
    // Only a visited cell (cell_ >= 0) has an entry of its own in cells.
    const CellsCopy::Cell *own() const
    {
        return cell_ >= 0 ? &copy_->cells[std::size_t(cell_)] : nullptr;
    }
    // A visited cell's place comes from the copy and rethrows a failed read; a range reached by
    // place uses the row and column it was made with.
    std::pair<std::int32_t, std::int32_t> place() const
    {
        if (const CellsCopy::Cell *cell = own()) {
            if (cell->placeError)
                std::rethrow_exception(cell->placeError);
            return {cell->row, cell->column};
        }
        return {row_, column_};
    }
    [[noreturn]] static void readOnly() { throw Error(1004, "The survey's copy of the cells cannot be changed"); }

    std::shared_ptr<const CellsCopy> copy_;
    bool whole_;
    std::int64_t cell_;
    std::int32_t row_, column_;
};

// The returned range stands for the whole copied range, placed at its first cell.
host::RangePtr copyOf(host::Range &range)
{
    auto copy = std::make_shared<const CellsCopy>(range);
    return std::make_shared<CopiedRange>(copy, true, -1, copy->row, copy->column);
}

// What the survey reports, kept until the window's thread can show it.
class KeptMessages : public MessageSink
{
public:
    // No one can answer a question from the worker thread, so a Yes/No question gets No and
    // anything else gets Ok; the text is kept for finish to show.
    MessageResult show(const std::string &text, const std::string &title, MessageIcon icon,
                       MessageButtons buttons) override
    {
        kept.push_back({text, title, icon, buttons});
        return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
    }
    struct Kept
    {
        std::string text, title;
        MessageIcon icon;
        MessageButtons buttons;
    };
    std::vector<Kept> kept;
};

// Grouped by the default locale, so 1234567 shows as "1,234,567" in an English locale.
QString number(std::uint64_t n)
{
    return QLocale().toString(qulonglong(n));
}

// For percent 80, 1 cell and 3 groups this gives "80%: 1 cell in 3 groups".
QString rowText(const engine::SurveyRow &row)
{
    return QStringLiteral("%1%: %2 %3 in %4 %5")
        .arg(row.percent)
        .arg(number(row.cells), row.cells == 1 ? QStringLiteral("cell") : QStringLiteral("cells"))
        .arg(number(row.groups), row.groups == 1 ? QStringLiteral("group") : QStringLiteral("groups"));
}

} // namespace

// A comma splits areas only outside quotes; in "'A, b'!$A$1:$A$4,Sheet1!$C$1" the first comma
// falls between the quotes and stays, and the second one splits.
QStringList referenceAreas(const QString &reference)
{
    QStringList areas;
    QString area;
    bool quoted = false;
    for (QChar c : reference) {
        if (c == QLatin1Char('\''))
            quoted = !quoted; // a doubled quote inside a name toggles twice
        if (c == QLatin1Char(',') && !quoted) {
            areas << area.trimmed();
            area.clear();
        } else {
            area += c;
        }
    }
    // An empty or all-space reference gives an empty list.
    if (!area.trimmed().isEmpty() || !areas.isEmpty())
        areas << area.trimmed();
    // Areas left empty by doubled or trailing commas are dropped, so "A1,,B2," gives "A1" and
    // "B2".
    areas.removeAll(QString());
    return areas;
}

// The chart

PercentageChart::PercentageChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("percentageChart"));
    // Mouse tracking sends move events with no button held, which hovering needs.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void PercentageChart::setRows(std::vector<engine::SurveyRow> rows)
{
    rows_ = std::move(rows);
    // The hovered percentage is cleared because the new rows may not have a bar for it.
    setHovered(0);
    update();
}

// A linear search; the rows are few (at most one per percentage).
const engine::SurveyRow *PercentageChart::row(int percent) const
{
    for (const engine::SurveyRow &row : rows_)
        if (row.percent == percent)
            return &row;
    return nullptr;
}

void PercentageChart::setCurrent(int percent)
{
    current_ = percent;
    update();
}

QSize PercentageChart::sizeHint() const
{
    return {560, 240};
}

QSize PercentageChart::minimumSizeHint() const
{
    return {320, 160};
}

QRect PercentageChart::plotArea() const
{
    const QFontMetrics metrics(font());
    // The left margin is as wide as "000,000" in the current font, room for the count labelled at
    // the head of the scale.
    const int left = metrics.horizontalAdvance(QStringLiteral("000,000")) + 10;
    const int bottom = metrics.height() + 8;
    const int top = metrics.height() + 6; // room for the count over the current bar
    return rect().adjusted(left, top, -10, -bottom);
}

QRect PercentageChart::barColumn(int percent) const
{
    // Columns are found by the percentage's offset from the first row, which relies on the rows
    // going up by one percent with no gaps; a percentage outside them gets an empty rect.
    if (rows_.empty() || percent < rows_.front().percent || percent > rows_.back().percent)
        return {};
    const QRect plot = plotArea();
    const int count = int(rows_.size());
    const int index = percent - rows_.front().percent;
    // Each column is its share of the plot width, rounded down: with a plot 500 pixels wide and 51
    // rows, percent 60 (index 10) runs from 98 to 106 pixels in.
    const int x0 = plot.left() + plot.width() * index / count;
    const int x1 = plot.left() + plot.width() * (index + 1) / count;
    return QRect(QPoint(x0, plot.top()), QPoint(x1 - 1, plot.bottom()));
}

int PercentageChart::percentAt(QPoint point) const
{
    const QRect plot = plotArea();
    // The test area reaches up to the widget's top edge, so the count drawn over a bar can be
    // hovered and clicked too.
    if (rows_.empty() || !plot.adjusted(0, -plot.top(), 0, 0).contains(point))
        return 0;
    for (const engine::SurveyRow &row : rows_)
        if (point.x() >= barColumn(row.percent).left() && point.x() <= barColumn(row.percent).right())
            return row.percent;
    return 0;
}

void PercentageChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QRect plot = plotArea();
    const QFontMetrics metrics(font());
    const QColor ink = palette().color(QPalette::Text);
    // most starts at 1 so the height division below never divides by zero when every count is 0.
    std::uint64_t most = 1;
    for (const engine::SurveyRow &row : rows_)
        most = std::max(most, row.cells);

    // The scale: nothing at the foot, the largest count at the head.
    painter.setPen(QColor(0, 0, 0, 40));
    // A faint line marks the head of the scale, where the largest count reaches.
    painter.drawLine(plot.left(), plot.top(), plot.right(), plot.top());
    painter.setPen(ink);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    const int labelWidth = plot.left() - 6;
    painter.drawText(QRect(0, plot.top() - metrics.height() / 2, labelWidth, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, number(most));
    painter.drawText(QRect(0, plot.bottom() - metrics.height() / 2, labelWidth, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));

    const QColor barColour(70, 120, 180);
    const QColor currentColour(230, 115, 20);
    for (const engine::SurveyRow &row : rows_) {
        const QRect column = barColumn(row.percent);
        // Heights are scaled to the largest count and rounded: a plot 200 pixels high, 30 cells
        // and a largest count of 120 give 50.5, so 50 pixels.
        const int height = int(double(plot.height()) * double(row.cells) / double(most) + 0.5);
        // The bar leaves a pixel free on each side of its column, but is never narrower than one
        // pixel.
        QRect bar(column.left() + 1, plot.bottom() - height + 1, std::max(1, column.width() - 2), height);
        QColor colour = row.percent == current_ ? currentColour : barColour;
        // The hovered column is shaded as a whole and its bar drawn lighter.
        if (row.percent == hovered_) {
            painter.fillRect(column, QColor(0, 0, 0, 18));
            colour = colour.lighter(125);
        }
        if (height > 0)
            painter.fillRect(bar, colour);
        // The current bar gets a 3-pixel strip under the axis and its count just above the bar.
        if (row.percent == current_) {
            painter.fillRect(QRect(column.left(), plot.bottom() + 1, column.width(), 3), currentColour);
            const QString count = number(row.cells);
            const int w = metrics.horizontalAdvance(count) + 4;
            QRect label(column.center().x() - w / 2, bar.top() - metrics.height() - 2, w, metrics.height());
            // The label is moved back inside the widget when the bar is at either edge.
            label.moveLeft(std::clamp(label.left(), 0, width() - w));
            painter.setPen(currentColour.darker(140));
            painter.drawText(label, Qt::AlignCenter, count);
        }
        // Only every tenth percent is labelled under the axis: 50%, 60%, up to 100%.
        if (row.percent % 10 == 0) {
            painter.setPen(ink);
            const QString text = QString::number(row.percent) + QLatin1Char('%');
            const int w = metrics.horizontalAdvance(text) + 4;
            QRect label(column.center().x() - w / 2, plot.bottom() + 5, w, metrics.height());
            label.moveLeft(std::clamp(label.left(), 0, width() - w));
            painter.drawText(label, Qt::AlignCenter, text);
        }
    }
}

bool PercentageChart::event(QEvent *event)
{
    // The tooltip is passed the bar's column, so it closes when the pointer leaves that column;
    // outside every bar any tooltip is hidden, and the event is taken either way.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const engine::SurveyRow *found = row(percentAt(help->pos()));
        if (found)
            QToolTip::showText(help->globalPos(), rowText(*found), this, barColumn(found->percent));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void PercentageChart::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(percentAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void PercentageChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // percentAt gives 0 off the bars, so a release there chooses nothing.
        if (const int percent = percentAt(event->position().toPoint())) {
            setCurrent(percent);
            emit percentageChosen(percent);
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void PercentageChart::leaveEvent(QEvent *event)
{
    setHovered(0);
    QWidget::leaveEvent(event);
}

void PercentageChart::setHovered(int percent)
{
    // hoveredChanged is emitted only on a real change, so moving within one column repaints and
    // signals once.
    if (hovered_ == percent)
        return;
    hovered_ = percent;
    update();
    emit hoveredChanged(percent);
}

// The dialog

struct PercentageChartDialog::Job
{
    // The job is shared with the worker, which writes rows, messages and failure; the window's
    // thread reads them only in finish, once the worker has ended.
    host::RangePtr range1, range2;
    engine::MatchOptions options;
    AppConfig config;
    KeptMessages messages;
    std::vector<engine::SurveyRow> rows;
    std::string failure; // what stopped the survey, when something did
};

PercentageChartDialog::PercentageChartDialog(const Survey &survey, int current, MessageSink &messages,
                                             const AppConfig &config, QWidget *parent)
    : QDialog(parent), job_(std::make_shared<Job>()), messages_(messages), chart_(new PercentageChart(this)),
      status_(new QLabel(this)), busy_(new QProgressBar(this))
{
    setObjectName(QStringLiteral("percentageChartDialog"));
    setWindowTitle(QStringLiteral("Which Percentage?"));
    // The dialog deletes itself when closed; its destructor waits for a survey still counting.
    setAttribute(Qt::WA_DeleteOnClose);

    // names() gives the ignored options joined by commas, shown here with a space after each
    // comma.
    const std::string options = survey.options.names();
    auto *heading = new QLabel(
        QStringLiteral("Cells a run would mark at each percentage, in %1%2.")
            .arg(survey.description.toHtmlEscaped(),
                 options.empty() ? QString()
                                 : QStringLiteral(" (ignoring %1)")
                                       .arg(QString::fromStdString(options).replace(QLatin1Char(','),
                                                                                   QStringLiteral(", ")))),
        this);
    heading->setObjectName(QStringLiteral("headingLabel"));
    heading->setWordWrap(true);
    status_->setObjectName(QStringLiteral("statusLabel"));
    status_->setWordWrap(true);
    busy_->setObjectName(QStringLiteral("busyProgressBar"));
    // A range of 0 to 0 makes the bar show activity with no share done.
    busy_->setRange(0, 0); // busy, with no share to show
    busy_->setTextVisible(false);
    busy_->setMaximumHeight(8);
    chart_->setCurrent(current);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(chart_, 1);
    layout->addWidget(busy_);
    layout->addWidget(status_);
    layout->addWidget(buttons);

    // A click on a bar updates the status line before the dialog passes the choice on.
    connect(chart_, &PercentageChart::percentageChosen, this, [this](int percent) {
        describe(percent);
        emit percentageChosen(percent);
    });
    // While the pointer is off the bars the status line tells the current percentage again.
    connect(chart_, &PercentageChart::hoveredChanged, this,
            [this](int percent) { describe(percent ? percent : chart_->current()); });

    // Read here, while the workbook is sure to be there and nobody else reads it; counted on the worker.
    job_->range1 = copyOf(survey.range1);
    // Both ranges are copied here; the worker sees only the copies, never the workbook.
    job_->range2 = survey.range2 ? copyOf(*survey.range2) : nullptr;
    job_->options = survey.options;
    job_->config = config;
    status_->setText(QStringLiteral("Counting the matches at every percentage from %1 to %2...").arg(kFrom).arg(kTo));
    setCursor(Qt::BusyCursor);
    // The lambda holds its own reference to the job, so the job lives as long as the worker needs
    // it.
    worker_ = QThread::create([job = job_] {
        try {
            engine::SurveyInput input{*job->range1, job->range2.get(), job->options, kFrom, kTo, 0};
            job->rows = engine::surveyPercentages(input, job->messages, job->config);
        } catch (const std::exception &error) {
            job->failure = error.what();
        } catch (...) {
            job->failure = "the survey stopped unexpectedly";
        }
    });
    // finished comes from the worker thread; finish runs on the dialog's thread through the queued
    // connection.
    connect(worker_, &QThread::finished, this, &PercentageChartDialog::finish);
    worker_->start();
}

PercentageChartDialog::~PercentageChartDialog()
{
    if (worker_) {
        // Waiting first ensures the thread has ended before its QThread is deleted.
        worker_->wait();
        delete worker_;
    }
}

bool PercentageChartDialog::surveying() const
{
    return worker_ && !worker_->isFinished();
}

void PercentageChartDialog::setCurrent(int percent)
{
    chart_->setCurrent(percent);
    describe(percent);
}

void PercentageChartDialog::finish()
{
    // Waiting makes sure the thread has ended completely before its results are read.
    worker_->wait();
    unsetCursor();
    busy_->hide();
    chart_->setRows(job_->rows);
    describe(chart_->current());
    // Messages kept during the survey are shown now, in their order, on the window's thread.
    for (const KeptMessages::Kept &m : job_->messages.kept)
        messages_.show(m.text, m.title, m.icon, m.buttons);
    if (!job_->failure.empty())
        messages_.show("The percentages could not be counted: " + job_->failure, "Which Percentage?",
                       MessageIcon::Warning, MessageButtons::Ok);
    emit surveyFinished();
}

void PercentageChartDialog::describe(int percent)
{
    // While counting, the status line keeps its counting text.
    if (surveying())
        return;
    const engine::SurveyRow *row = chart_->row(percent);
    QString text = row ? rowText(*row) : QString();
    // For example "60%: 12 cells in 4 groups (the current percentage). Click a bar to use its
    // percentage."
    if (row && percent == chart_->current())
        text += QStringLiteral(" (the current percentage)");
    if (!text.isEmpty())
        text += QStringLiteral(". ");
    status_->setText(text + QStringLiteral("Click a bar to use its percentage."));
}

} // namespace veltrane::ui
