// The cells of one sheet as a table model, asked of the workbook engine on demand, so a sheet of any size scrolls
// without a widget or a copy per cell.
#pragma once

#include "host/Host.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QColor>

namespace veltrane::ui {

class WorkbookModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Extra empty rows and columns beyond the used part of a sheet, so cells past the data can be selected too.
    static constexpr int kSpareRows = 100;
    static constexpr int kSpareColumns = 26;
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;

    enum Roles
    {
        LookRole = Qt::UserRole + 1 // the cell's whole look, as a pointer valid until the model changes
    };

    explicit WorkbookModel(host::WorkbookView *view, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int sheet() const { return sheet_; }
    void setSheet(int sheet);
    // One cell of the workbook changed (any sheet; rows and columns from 1).
    void cellChanged(int sheet, std::int32_t row, std::int32_t column);
    // The workbook is going away: from now on the model shows nothing and asks the engine nothing.
    void detach();

    // The last row and the last column of the sheet's used part (from 1; 1 and 1 for an empty sheet), where Ctrl+End
    // goes.
    std::pair<int, int> lastUsedCell() const;

    // The look of the cell at a model index (rows and columns from 0).
    const host::CellLook &look(int row, int column) const;

private:
    void resize(std::int32_t lastRow, std::int32_t lastColumn);

    host::WorkbookView *view_;
    int sheet_ = 0;
    int rows_ = 0;
    int columns_ = 0;
    mutable QCache<quint64, host::CellLook> cache_{20000};
    host::CellLook empty_;
};

// The colour a cell's text is drawn in: its own font colour; for the automatic colour, white on a fill that white
// text contrasts with more than black, black otherwise (and on no fill). The workbook is not changed.
QColor textColour(const host::CellLook &look);

// "A" for 1, "Z" for 26, "AA" for 27 ... "XFD" for 16384.
QString columnName(int column);

} // namespace veltrane::ui
