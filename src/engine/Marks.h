// Collecting what a comparison marks, for the results panel, the report and the record of marks.
#pragma once

#include "FuzzyCompare.h"
#include "host/Marks.h"

#include <cstdint>
#include <deque>
#include <string>
#include <optional>
#include <unordered_map>
#include <vector>

namespace veltrane::engine {

using host::MarkedCell;
using host::WorkbookMarks;

// Collects the marks of one comparison as the comparison reports them, passing each on to next.
class MarkCollector : public CompareObserver
{
public:
    explicit MarkCollector(CompareObserver *next = nullptr) : next_(next) {}
    void cellMarked(const CellMark &mark) override;

    const std::deque<MarkedCell> &cells() const { return cells_; }
    // The cells collected so far; the collector starts again empty.
    std::deque<MarkedCell> take();

private:
    // The group of the framed cell at a place, the latest one framed there; nothing when none was.
    std::optional<int> groupAt(std::uint64_t place);

    CompareObserver *next_;
    std::deque<MarkedCell> cells_;
    host::CellPlaces places_;
    // Framed cells as (place, group), in the order framed: 16 bytes a cell, for a run of one range never looks one
    // up. The first look-up moves them into a hash map, which takes the later ones too.
    std::vector<std::pair<std::uint64_t, int>> framed_;
    std::unordered_map<std::uint64_t, int> groupOf_;
    bool looked_ = false;
};

// The time now as UTC, ISO 8601.
std::string utcTimestamp();

} // namespace veltrane::engine
