// What one workbook's comparison marked, as a two-level tree for the results panel: a row per group (its colour,
// number of cells, best and lowest score) unfolding to its cells (place, text, partner, score).
#pragma once

#include "host/Host.h"

#include <QAbstractItemModel>
#include <QString>

#include <cstdint>
#include <vector>

namespace veltrane::ui {

// One workbook's comparison with the colours its marked cells show.
struct ComparisonResults
{
    QString path;
    host::WorkbookMarks marks;
    std::vector<std::uint32_t> fills; // 0xRRGGBB of each of marks.cells, in the same order
};

// The results of a comparison with each marked cell's fill as the workbook shows it (the workbook's own palette);
// where the view cannot tell, the fill's palette index in the standard palette.
ComparisonResults collectResults(const QString &path, const host::WorkbookMarks &marks, host::WorkbookView *view);

// "12 cells marked in 4 groups" and "1,234 pairs compared at 75% in 0.8 s", on two lines.
QString resultsTotals(const host::WorkbookMarks &marks);

// A score in hundredths as the panel shows it: "85%".
QString scoreText(int hundredths);

// "Sheet1!B7", the sheet name quoted where a reference needs it.
QString cellPlace(const std::u16string &sheet, const std::string &cell);

class ResultsModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column
    {
        PlaceColumn,   // group: swatch and "Group 3"; cell: "Sheet1!B7"
        TextColumn,    // group: "4 cells"; cell: its text
        PartnerColumn, // cell: the other cell of the pair that marked it
        ScoreColumn,   // group: best and lowest score; cell: the pair's score
        ColumnCount
    };
    enum Roles
    {
        MarkedCellRole = Qt::UserRole + 1, // a cell row's place in marks.cells; -1 on a group row
        GroupRole                          // the group number of the row (0 for fills that were there before)
    };

    explicit ResultsModel(QObject *parent = nullptr);

    void setResults(ComparisonResults results);
    void clear();
    const ComparisonResults &results() const { return results_; }
    // The marked cell a cell row shows; nullptr for a group row or an invalid index.
    const host::MarkedCell *markedCell(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Group
    {
        int number = 0;
        std::vector<int> cells; // places in marks.cells, in the order they were marked
        int best = 0;
        int lowest = 100;
        std::uint32_t fill = 0;
    };
    QVariant groupData(const Group &group, int column, int role) const;
    QVariant cellData(int cell, int column, int role) const;

    ComparisonResults results_;
    std::vector<Group> groups_; // by group number; the cells that took an earlier fill last
};

} // namespace veltrane::ui
