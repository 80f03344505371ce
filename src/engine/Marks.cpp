// Collecting a comparison's marks.
#include "Marks.h"

#include "Similarity.h"
#include "host/CellNames.h"

#include <algorithm>
#include <ctime>

namespace veltrane::engine {

void MarkCollector::cellMarked(const CellMark &mark)
{
    MarkedCell cell;
    cell.sheet = mark.cell.sheetName();
    cell.cell = mark.cell.address();
    cell.row = mark.cell.row();
    cell.column = mark.cell.column();
    cell.text = std::u16string(mark.text);
    cell.fillColor = mark.fillColor;
    cell.borderColor = mark.borderColor;
    cell.recoloured = mark.recoloured;
    if (mark.partner.range) {
        try {
            cell.partnerSheet = mark.partner.range->sheetName();
        } catch (...) {
        }
    }
    if (mark.partner.address.row > 0)
        cell.partnerCell = host::cellAddress(mark.partner.address.row, mark.partner.address.column);
    try {
        cell.score = scoreHundredths(mark.scoredText, mark.partner.text);
    } catch (...) {
        cell.score = 0; // a pair too long to score exactly; it matched, so it is shown without a score
    }
    if (mark.recoloured) {
        const auto partner = cell.partnerCell.empty()
                                 ? groupOf_.end()
                                 : groupOf_.find(place(cell.partnerSheet, mark.partner.address.row,
                                                       mark.partner.address.column));
        cell.group = partner != groupOf_.end() ? partner->second : 0;
    } else {
        cell.group = mark.group;
        groupOf_[place(cell.sheet, cell.row, cell.column)] = mark.group;
    }
    cells_.push_back(std::move(cell));
    if (next_)
        next_->cellMarked(mark);
}

std::uint64_t MarkCollector::place(const std::u16string &sheet, std::int32_t row, std::int32_t column)
{
    auto found = std::find(sheets_.begin(), sheets_.end(), sheet);
    if (found == sheets_.end())
        found = sheets_.insert(sheets_.end(), sheet);
    const auto index = static_cast<std::uint64_t>(found - sheets_.begin());
    return index << 40 | std::uint64_t(std::uint32_t(row)) << 16 | std::uint64_t(std::uint32_t(column) & 0xFFFF);
}

std::deque<MarkedCell> MarkCollector::take()
{
    std::deque<MarkedCell> taken = std::move(cells_);
    cells_.clear();
    groupOf_.clear();
    sheets_.clear();
    return taken;
}

std::string utcTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace veltrane::engine
