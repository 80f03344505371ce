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
    // The mark's texts are copied into the record, which keeps no view into the mark.
    cell.sheet = mark.cell.sheetName();
    cell.cell = mark.cell.address();
    cell.row = mark.cell.row();
    cell.column = mark.cell.column();
    cell.text = std::u16string(mark.text);
    cell.fillColor = mark.fillColor;
    cell.borderColor = mark.borderColor;
    cell.recoloured = mark.recoloured;
    // A partner sheet name that cannot be read leaves partnerSheet empty; the mark is still
    // recorded.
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
    // A recoloured cell takes the group of the framed partner at the partner's place, the latest
    // framed there; a partner with no readable address, or not framed before this mark, gives
    // group 0.
    if (mark.recoloured) {
        const std::optional<int> group =
            cell.partnerCell.empty()
                ? std::nullopt
                : groupAt(places_.of(cell.partnerSheet, mark.partner.address.row, mark.partner.address.column));
        cell.group = group.value_or(0);
    } else {
        cell.group = mark.group;
        const std::uint64_t at = places_.of(cell);
        // Before the first look-up framed places go to the vector; afterwards straight into the
        // map.
        if (looked_)
            groupOf_[at] = mark.group;
        else
            framed_.emplace_back(at, mark.group);
    }
    cells_.push_back(std::move(cell));
    if (next_)
        next_->cellMarked(mark);
}

std::optional<int> MarkCollector::groupAt(std::uint64_t place)
{
    if (!looked_) {
        looked_ = true;
        groupOf_.reserve(framed_.size());
        for (const auto &[at, group] : framed_)
            groupOf_[at] = group; // a place framed again: the latest group
        // Swapping with an empty vector frees its memory, which clear would keep.
        std::vector<std::pair<std::uint64_t, int>>().swap(framed_);
    }
    const auto found = groupOf_.find(place);
    return found == groupOf_.end() ? std::nullopt : std::optional<int>(found->second);
}

std::deque<MarkedCell> MarkCollector::take()
{
    std::deque<MarkedCell> taken = std::move(cells_);
    // A moved-from deque is valid but unspecified, so it is cleared to start surely empty; the
    // look-up state is reset too, so groups of one comparison never match places of the next.
    cells_.clear();
    std::vector<std::pair<std::uint64_t, int>>().swap(framed_);
    groupOf_.clear();
    looked_ = false;
    places_.clear();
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
