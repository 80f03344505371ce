// Taking marks back: every cell a workbook's record of marks lists gets its look from before the run again, unless
// it was restyled since; then the record is taken out of the workbook.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace veltrane::xlsx {

struct UnmarkedCell
{
    std::u16string sheet;
    std::string cell;  // "B7"
    bool restored;     // false: restyled since the run (or its sheet is gone), and left as it is
};

struct UnmarkOutcome
{
    bool hadRecord = false;
    int runs = 0;                    // the comparisons the record held
    std::vector<UnmarkedCell> cells; // each recorded cell once, in the order the record lists them

    std::size_t restoredCount() const;
    std::vector<UnmarkedCell> restyled() const; // the cells left as they are
};

// Restores, latest run first, every recorded cell whose fill and border still look as the run left them to its
// fill and border from before the run (its font, number format, alignment and protection stay as they are now),
// leaves the others, removes the record, and saves the workbook through the engine's safe save. A workbook without
// a record is left unchanged (hadRecord false). The workbook is claimed as a comparison claims it: a read-only or
// held one is refused with Error FileAccess (75) saying why. A cell to restore on a sheet protected against
// formatting refuses the whole workbook (Error 1004) before anything is written. A dry run works out the same
// outcome, writes nothing and claims nothing. Throws veltrane::Error (XlsxError naming the file) for a workbook
// that cannot be read or saved; the file is then as it was.
UnmarkOutcome unmarkWorkbook(const std::string &path, bool dryRun);

} // namespace veltrane::xlsx
