// The results tree over one workbook's marks.
#include "ResultsModel.h"

#include "WorkbookWindow.h"

#include "host/xlsx/Palette.h"

#include <QColor>
#include <QLocale>

#include <algorithm>
#include <map>

namespace veltrane::ui {

// Looks up each marked cell's fill in the open workbook where it can, so the swatches match what
// the sheet shows, and falls back to the standard palette otherwise. The result's fills run
// parallel to marks.cells, one entry per cell.
ComparisonResults collectResults(const QString &path, const host::WorkbookMarks &marks, host::WorkbookView *view)
{
    ComparisonResults results{path, marks, {}};
    // With no view the map stays empty, so the lookup below never matches and the null view is
    // never dereferenced.
    std::map<std::u16string, int> sheets;
    if (view) {
        for (int sheet = 0; sheet < view->sheetCount(); ++sheet)
            sheets.emplace(view->sheetName(sheet), sheet);
    }
    const xlsx::Palette standard;
    results.fills.reserve(marks.cells.size());
    for (const host::MarkedCell &cell : marks.cells) {
        std::optional<std::uint32_t> fill;
        if (const auto sheet = sheets.find(cell.sheet); sheet != sheets.end())
            fill = view->cellLook(sheet->second, cell.row, cell.column).fillRgb;
        // Reached when the view is null, the sheet is not in the view, or the view reports no
        // fill. Indexes 1 to 56 are read from the standard palette. Anything else, for example 0
        // or a negative index, shows as white 0xFFFFFF.
        if (!fill)
            fill = cell.fillColor >= 1 && cell.fillColor <= 56 ? standard.colorIndexRgb(cell.fillColor) : 0xFFFFFFu;
        results.fills.push_back(*fill);
    }
    return results;
}

// Builds two lines for the totals label. The run time is shown in one of four forms: under 0.05 s
// as "less than 0.1 s", because one decimal would read 0.0; under 10 s with one decimal; under 60
// s as whole seconds; otherwise in minutes and seconds of the rounded total, so 125.4 gives 125
// and "2 min 5 s".
QString resultsTotals(const host::WorkbookMarks &marks)
{
    const QLocale locale;
    const auto cells = static_cast<qlonglong>(marks.cells.size());
    const int groups = marks.groups();
    QString time;
    if (marks.seconds < 0.05)
        time = QStringLiteral("less than ") + locale.toString(0.1, 'f', 1) + QStringLiteral(" s");
    else if (marks.seconds < 10)
        time = locale.toString(marks.seconds, 'f', 1) + QStringLiteral(" s");
    else if (marks.seconds < 60)
        time = locale.toString(qRound(marks.seconds)) + QStringLiteral(" s");
    else {
        const qlonglong whole = qRound64(marks.seconds);
        time = QStringLiteral("%1 min %2 s").arg(locale.toString(whole / 60)).arg(whole % 60);
    }
    // Each arg call fills the lowest-numbered placeholders still left, so the two-argument calls
    // fill %1 and %2, and later %5 and %6. The "%" after %7 is followed by a space, so it stays a
    // literal percent sign after the percentage.
    return QStringLiteral("%1 %2 marked in %3 %4\n%5 %6 compared at %7% in %8")
        .arg(locale.toString(cells), cells == 1 ? QStringLiteral("cell") : QStringLiteral("cells"))
        .arg(groups)
        .arg(groups == 1 ? QStringLiteral("group") : QStringLiteral("groups"))
        .arg(locale.toString(static_cast<qulonglong>(marks.pairsCompared)),
             marks.pairsCompared == 1 ? QStringLiteral("pair") : QStringLiteral("pairs"))
        .arg(marks.percentage)
        .arg(time);
}

// The number is printed as it is, with no scaling, so 85 gives "85%".
QString scoreText(int hundredths)
{
    return QString::number(hundredths) + QLatin1Char('%');
}

// An empty cell reference gives an empty text, as for a cell with no partner. An empty sheet name
// gives the bare reference. Otherwise quotedSheetName decides whether the sheet name needs quoting
// before the "!".
QString cellPlace(const std::u16string &sheet, const std::string &cell)
{
    if (cell.empty())
        return {};
    if (sheet.empty())
        return QString::fromStdString(cell);
    return quotedSheetName(QString::fromStdU16String(sheet)) + QLatin1Char('!') + QString::fromStdString(cell);
}

ResultsModel::ResultsModel(QObject *parent) : QAbstractItemModel(parent) {}

// Rebuilds the whole tree inside one model reset. Each distinct group number gets one top-level
// row. Each cell is filed under its group, and the group's best score, lowest score and swatch
// colour are gathered on the way.
void ResultsModel::setResults(ComparisonResults results)
{
    beginResetModel();
    results_ = std::move(results);
    // Pads fills with white, or trims it, to exactly one entry per cell, so that fills[i] is valid
    // for every cell index used below and in cellData.
    results_.fills.resize(results_.marks.cells.size(), 0xFFFFFFu);
    groups_.clear();
    std::map<int, std::size_t> byNumber;
    const auto &cells = results_.marks.cells;
    // Negative group numbers are folded into 0 and join the earlier-fills row.
    for (int i = 0; i < int(cells.size()); ++i)
        byNumber.emplace(std::max(cells[i].group, 0), 0);
    // std::map walks its keys in ascending order, so numbered groups get rows in number order. For
    // example, numbers {3, 0, 1} give rows for 1 and 3, then row 0 is appended last below.
    for (auto &[number, place] : byNumber) {
        if (number > 0) {
            place = groups_.size();
            groups_.push_back({number, {}, 0, 100, 0});
        }
    }
    if (const auto earlier = byNumber.find(0); earlier != byNumber.end()) {
        earlier->second = groups_.size(); // cells that took a fill from before the run: last
        groups_.push_back({0, {}, 0, 100, 0});
    }
    // Records per group whether a cell that is not recoloured has been seen yet, so the swatch is
    // taken from such a cell once one appears.
    std::vector<bool> framed(groups_.size(), false);
    for (int i = 0; i < int(cells.size()); ++i) {
        const std::size_t at = byNumber.at(std::max(cells[i].group, 0));
        Group &group = groups_[at];
        group.cells.push_back(i);
        group.best = std::max(group.best, cells[i].score);
        group.lowest = std::min(group.lowest, cells[i].score);
        // A group's colour is the fill of its framed cells; a recoloured cell only stands in until one comes.
        if (group.cells.size() == 1 || (!framed[at] && !cells[i].recoloured))
            group.fill = results_.fills[i];
        framed[at] = framed[at] || !cells[i].recoloured;
    }
    endResetModel();
}

void ResultsModel::clear()
{
    // Default results carry no cells, so the fills shrink to nothing and the tree ends up with no
    // rows.
    setResults({});
}

// Group rows carry internal id 0. Cell rows carry their group's row plus 1, so the group and then
// the cell index can be read back from the id.
const host::MarkedCell *ResultsModel::markedCell(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return nullptr;
    const Group &group = groups_[index.internalId() - 1];
    return &results_.marks.cells[group.cells[index.row()]];
}

// Encodes the tree in the internal id: 0 for a top-level group row, group row + 1 for its cells.
// Any index that is out of range comes back invalid instead of pointing past groups_ or a group's
// cells.
QModelIndex ResultsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= ColumnCount || row < 0)
        return {};
    if (!parent.isValid())
        return row < int(groups_.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0 || parent.row() >= int(groups_.size()))
        return {};
    if (row >= int(groups_[parent.row()].cells.size()))
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

// A cell row's parent is rebuilt as its group row at column 0, the only column that reports
// children.
QModelIndex ResultsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

// Only column 0 of a group row has children. Cell rows, whose id is not 0, report none.
int ResultsModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(groups_.size());
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    return int(groups_[parent.row()].cells.size());
}

int ResultsModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

// MarkedCellRole gives -1 on group rows and the cell's place in marks.cells on cell rows. A cell
// row answers GroupRole itself, so a view can find the owning group without walking up to the
// parent.
QVariant ResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == 0) {
        if (role == MarkedCellRole)
            return -1;
        return groupData(groups_[index.row()], index.column(), role);
    }
    const Group &group = groups_[index.internalId() - 1];
    if (role == GroupRole)
        return group.number;
    const int cell = group.cells[index.row()];
    if (role == MarkedCellRole)
        return cell;
    return cellData(cell, index.column(), role);
}

// The earlier-fills row has no swatch, because its cells keep the fills their partners had before
// the run. It gets a tooltip instead. The Partner column is empty on group rows.
QVariant ResultsModel::groupData(const Group &group, int column, int role) const
{
    if (role == GroupRole)
        return group.number;
    const auto count = qlonglong(group.cells.size());
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case PlaceColumn:
            return group.number > 0 ? QStringLiteral("Group %1").arg(group.number) : QStringLiteral("Earlier fills");
        case TextColumn:
            return QStringLiteral("%1 %2").arg(QLocale().toString(count),
                                               count == 1 ? QStringLiteral("cell") : QStringLiteral("cells"));
        case ScoreColumn:
            return QStringLiteral("best %1, lowest %2").arg(scoreText(group.best), scoreText(group.lowest));
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (column == PlaceColumn && group.number > 0)
            return QColor::fromRgb(group.fill);
        return {};
    case Qt::ToolTipRole:
        if (column == PlaceColumn && group.number == 0)
            return QStringLiteral("Cells that took the fill their partner had before this run");
        return {};
    default:
        return {};
    }
}

// Display and tooltip give the same text, so a cell text cut short in the column can still be read
// whole. The swatch is this cell's own fill, not the group's colour.
QVariant ResultsModel::cellData(int cell, int column, int role) const
{
    const host::MarkedCell &marked = results_.marks.cells[cell];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (column) {
        case PlaceColumn:
            return cellPlace(marked.sheet, marked.cell);
        case TextColumn:
            return QString::fromStdU16String(marked.text);
        case PartnerColumn:
            return cellPlace(marked.partnerSheet, marked.partnerCell);
        case ScoreColumn:
            return scoreText(marked.score);
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (column == PlaceColumn)
            return QColor::fromRgb(results_.fills[cell]);
        return {};
    case Qt::TextAlignmentRole:
        if (column == ScoreColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

// Only horizontal display text is given. Other roles and orientations return an empty value.
QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case PlaceColumn:
        return QStringLiteral("Group / cell");
    case TextColumn:
        return QStringLiteral("Text");
    case PartnerColumn:
        return QStringLiteral("Partner");
    case ScoreColumn:
        return QStringLiteral("Score");
    default:
        return {};
    }
}

} // namespace veltrane::ui
