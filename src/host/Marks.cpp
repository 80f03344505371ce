// What a comparison marked.
#include "Marks.h"

#include "Error.h"
#include "Host.h"

#include <algorithm>
#include <set>

namespace veltrane::host {

std::uint64_t CellPlaces::of(const std::u16string &sheet, std::int32_t row, std::int32_t column)
{
    auto found = std::find(sheets_.begin(), sheets_.end(), sheet);
    if (found == sheets_.end())
        found = sheets_.insert(sheets_.end(), sheet);
    const auto index = static_cast<std::uint64_t>(found - sheets_.begin());
    return index << 40 | std::uint64_t(std::uint32_t(row)) << 16 | std::uint64_t(std::uint32_t(column) & 0xFFFF);
}

int WorkbookMarks::groups() const
{
    std::set<int> seen;
    for (const MarkedCell &cell : cells)
        if (cell.group > 0)
            seen.insert(cell.group);
    return int(seen.size());
}

void Workbook::saveCopyAs(const std::string &path)
{
    throw Error(errnum::ApplicationDefined, "This spreadsheet host cannot save a copy of a workbook (" + path + ")");
}

} // namespace veltrane::host
