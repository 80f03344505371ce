// What a comparison marked.
#include "Marks.h"

#include "Error.h"
#include "Host.h"

#include <set>

namespace veltrane::host {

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
