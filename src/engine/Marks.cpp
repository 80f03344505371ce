// Collecting a comparison's marks.
#include "Marks.h"

#include "Similarity.h"
#include "host/CellNames.h"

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
        const auto partner = groupOf_.find({cell.partnerSheet, cell.partnerCell});
        cell.group = partner != groupOf_.end() ? partner->second : 0;
    } else {
        cell.group = mark.group;
        groupOf_[{cell.sheet, cell.cell}] = mark.group;
    }
    cells_.push_back(std::move(cell));
    if (next_)
        next_->cellMarked(mark);
}

std::vector<MarkedCell> MarkCollector::take()
{
    std::vector<MarkedCell> taken = std::move(cells_);
    cells_.clear();
    groupOf_.clear();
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
