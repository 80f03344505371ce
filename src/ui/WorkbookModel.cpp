// The table model over one sheet of the workbook engine.
#include "WorkbookModel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <cmath>

namespace veltrane::ui {

// Bijective base 26 with no zero digit. For 28: (27 % 26) = 1 gives "B" and leaves 27 / 26 = 1,
// then 0 gives "A", so the result is "AB". Zero or a negative column gives an empty string.
QString columnName(int column)
{
    QString name;
    while (column > 0) {
        const int digit = (column - 1) % 26;
        name.prepend(QChar(u'A' + digit));
        column = (column - 1) / 26;
    }
    return name;
}

// A set font colour wins. With no fill the text is black. For a navy fill 0x000080 the luminance
// is about 0.016, giving a ratio of about 16 against white and 1.3 against black, so the text is
// white.
QColor textColour(const host::CellLook &look)
{
    if (look.fontRgb)
        return QColor::fromRgb(*look.fontRgb);
    if (!look.fillRgb)
        return Qt::black;
    // Relative luminance of the fill; the text colour with the higher contrast ratio against it wins.
    auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor fill = QColor::fromRgb(*look.fillRgb);
    const double luminance =
        0.2126 * linear(fill.red()) + 0.7152 * linear(fill.green()) + 0.0722 * linear(fill.blue());
    // These are the contrast ratio formulas of the WCAG standard. White wins once the fill's
    // luminance drops below about 0.18.
    const double againstWhite = 1.05 / (luminance + 0.05);
    const double againstBlack = (luminance + 0.05) / 0.05;
    return againstWhite > againstBlack ? QColor(Qt::white) : QColor(Qt::black);
}

namespace {

// The row goes in the high 32 bits and the column in the low 32 bits, so each pair of non-negative
// coordinates has its own key.
quint64 cacheKey(int row, int column)
{
    return (static_cast<quint64>(static_cast<quint32>(row)) << 32) | static_cast<quint32>(column);
}

// Numbers stand at the right of their cell, as in the spreadsheet application.
bool looksNumeric(const std::u16string &text)
{
    // Thousands commas, one trailing "%" and one leading "$" are stripped before parsing, so
    // "$1,234.5" becomes "1234.5" and counts as a number.
    if (text.empty())
        return false;
    bool ok = false;
    QString s = QString::fromStdU16String(text).trimmed();
    s.remove(QLatin1Char(','));
    if (s.endsWith(QLatin1Char('%')))
        s.chop(1);
    if (s.startsWith(QLatin1Char('$')))
        s.remove(0, 1);
    s.toDouble(&ok);
    return ok;
}

} // namespace

// Opens on the active sheet if that index is in range, otherwise on sheet 0. A null view or a
// workbook with no sheets gives a 0 by 0 table.
WorkbookModel::WorkbookModel(host::WorkbookView *view, QObject *parent) : QAbstractTableModel(parent), view_(view)
{
    if (view_) {
        const int active = view_->activeSheet();
        sheet_ = active >= 0 && active < view_->sheetCount() ? active : 0;
    }
    beginResetModel();
    resize(view_ && view_->sheetCount() > 0 ? view_->extent(sheet_).first : 0,
           view_ && view_->sheetCount() > 0 ? view_->extent(sheet_).second : 0);
    endResetModel();
}

void WorkbookModel::resize(std::int32_t lastRow, std::int32_t lastColumn)
{
    // Negative extents count as 0. For example, a last row of 500 gives 600 rows, and the result
    // never exceeds the sheet maximums.
    rows_ = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(lastRow, 0) + kSpareRows, kMaxRows));
    columns_ =
        static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(lastColumn, 0) + kSpareColumns, kMaxColumns));
}

int WorkbookModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int WorkbookModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns_;
}

// Cells outside the table, or any cell once detached, return the shared empty look. Otherwise the
// engine is asked with rows and columns from 1 and the answer is kept in a cache of at most 20000
// looks, so scrolling back does not ask again.
const host::CellLook &WorkbookModel::look(int row, int column) const
{
    if (!view_ || row < 0 || column < 0 || row >= rows_ || column >= columns_)
        return empty_;
    const quint64 key = cacheKey(row, column);
    if (const host::CellLook *cached = cache_.object(key))
        return *cached;
    auto *fresh = new host::CellLook(view_->cellLook(sheet_, row + 1, column + 1));
    cache_.insert(key, fresh);
    return *fresh;
}

QVariant WorkbookModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    // An empty text returns no value, so empty cells show no text and no empty tooltip.
    case Qt::ToolTipRole: {
        const auto &text = look(index.row(), index.column()).text;
        if (text.empty())
            return {};
        return QString::fromStdU16String(text);
    }
    case Qt::BackgroundRole: {
        const auto &fill = look(index.row(), index.column()).fillRgb;
        if (!fill)
            return {};
        return QBrush(QColor::fromRgb(*fill));
    }
    case Qt::ForegroundRole:
        return QBrush(textColour(look(index.row(), index.column())));
    // Text that parses as a number is set to the right and everything else to the left, both
    // centred vertically.
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::AlignVCenter | (looksNumeric(look(index.row(), index.column()).text) ? Qt::AlignRight : Qt::AlignLeft));
    case LookRole:
        return QVariant::fromValue(static_cast<const void *>(&look(index.row(), index.column())));
    default:
        return {};
    }
}

// Column headers show letters and row headers show numbers from 1, because the sections count from
// 0.
QVariant WorkbookModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole)
        return orientation == Qt::Horizontal ? QVariant(columnName(section + 1)) : QVariant(section + 1);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Out-of-range sheets are ignored. The cache is cleared because its keys hold no sheet number.
void WorkbookModel::setSheet(int sheet)
{
    if (!view_ || sheet < 0 || sheet >= view_->sheetCount())
        return;
    beginResetModel();
    sheet_ = sheet;
    cache_.clear();
    const auto [lastRow, lastColumn] = view_->extent(sheet_);
    resize(lastRow, lastColumn);
    endResetModel();
}

// The look cached for this cell is dropped so the next read asks the engine again. The table only
// grows, keeping the spare margin past the changed cell: with 600 rows, a change at row 700
// inserts rows 600 to 799.
void WorkbookModel::cellChanged(int sheet, std::int32_t row, std::int32_t column)
{
    if (!view_ || sheet != sheet_ || row < 1 || column < 1)
        return;
    cache_.remove(cacheKey(row - 1, column - 1));
    const int oldRows = rows_;
    const int oldColumns = columns_;
    const int neededRows = static_cast<int>(std::min<std::int64_t>(std::int64_t(row) + kSpareRows, kMaxRows));
    const int neededColumns =
        static_cast<int>(std::min<std::int64_t>(std::int64_t(column) + kSpareColumns, kMaxColumns));
    if (neededRows > oldRows) {
        beginInsertRows({}, oldRows, neededRows - 1);
        rows_ = neededRows;
        endInsertRows();
    }
    if (neededColumns > oldColumns) {
        beginInsertColumns({}, oldColumns, neededColumns - 1);
        columns_ = neededColumns;
        endInsertColumns();
    }
    const QModelIndex changed = index(row - 1, column - 1);
    emit dataChanged(changed, changed);
}

// Clamped so that an empty sheet's extent of 0 still gives cell 1, 1, and so the cell always lies
// inside the table.
std::pair<int, int> WorkbookModel::lastUsedCell() const
{
    if (!view_ || sheet_ >= view_->sheetCount())
        return {1, 1};
    const auto [lastRow, lastColumn] = view_->extent(sheet_);
    return {std::clamp<int>(lastRow, 1, rows_), std::clamp<int>(lastColumn, 1, columns_)};
}

// Clearing view_ makes look return the empty look and stops every method from asking the engine.
void WorkbookModel::detach()
{
    beginResetModel();
    view_ = nullptr;
    cache_.clear();
    rows_ = 0;
    columns_ = 0;
    endResetModel();
}

} // namespace veltrane::ui
