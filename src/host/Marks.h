// What a comparison marked in one workbook: every cell it changed, with the pair that marked it, as the results
// panel, the report and the record of marks kept in the workbook show it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace veltrane::host {

struct MarkedCell
{
    std::u16string sheet;
    std::string cell; // "B7"
    std::int32_t row = 0, column = 0;
    std::u16string text;
    // The group it belongs to, from 1. A recoloured cell (its fill copied from its partner) carries its partner's
    // group; 0 when the partner had its fill before the run.
    int group = 0;
    std::u16string partnerSheet;
    std::string partnerCell; // the other cell of the pair that marked it; empty when its address could not be read
    int score = 0;           // the pair's score in hundredths, 0 to 100
    int fillColor = 0;       // palette index 1..56
    int borderColor = 0;     // palette index; 0 for a recoloured cell, which gets no frame
    bool recoloured = false;
};

// Numbers cells by place, so that many marks are told apart by one number each: the cell's sheet (numbered as first
// met), row and column.
class CellPlaces
{
public:
    std::uint64_t of(const std::u16string &sheet, std::int32_t row, std::int32_t column);
    std::uint64_t of(const MarkedCell &cell) { return of(cell.sheet, cell.row, cell.column); }
    void clear() { sheets_.clear(); }

private:
    std::vector<std::u16string> sheets_;
};

// One workbook's comparison.
struct WorkbookMarks
{
    std::u16string mode;           // the mode text the run used
    int percentage = 0;            // the percentage in force at the end of the comparison
    std::string matchOptions;      // the matching options on, "case,accents,spaces,punctuation,order"; empty: none
    std::string comparedAt;        // UTC, ISO 8601 ("2026-12-13T09:30:00Z")
    std::uint64_t pairsCompared = 0;
    double seconds = 0;            // the comparison's time from its first pair on
    // In the order they were marked; a deque, so a million marks grow without being copied or held twice.
    std::deque<MarkedCell> cells;

    int groups() const; // the number of distinct groups among the cells
};

} // namespace veltrane::host
