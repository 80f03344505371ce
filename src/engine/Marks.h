// Collecting what a comparison marks, for the results panel, the report and the record of marks.
#pragma once

#include "FuzzyCompare.h"
#include "host/Marks.h"

#include <map>
#include <string>
#include <utility>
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

    const std::vector<MarkedCell> &cells() const { return cells_; }
    // The cells collected so far; the collector starts again empty.
    std::vector<MarkedCell> take();

private:
    CompareObserver *next_;
    std::vector<MarkedCell> cells_;
    std::map<std::pair<std::u16string, std::string>, int> groupOf_; // framed cells by sheet and address
};

// The time now as UTC, ISO 8601.
std::string utcTimestamp();

} // namespace veltrane::engine
