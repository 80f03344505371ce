// Which percentage suits a list: for every whole percentage in a span, how many cells a run at that percentage would
// mark and in how many groups, from one pass over the pairs. Nothing is written.
#pragma once

#include "TextPreparation.h"
#include "host/AppConfig.h"
#include "host/Host.h"
#include "host/Messages.h"

#include <cstdint>
#include <vector>

namespace veltrane::engine {

struct SurveyRow
{
    int percent = 0;
    std::uint64_t cells = 0;  // cells a run would change: framed, or (two ranges) given a partner's fill
    std::uint64_t groups = 0; // the groups (colours) it would use
};

struct SurveyInput
{
    host::Range &range1;           // the range (one-range mode) or the first range
    host::Range *range2 = nullptr; // the second range; nullptr in one-range mode
    MatchOptions options{};
    int from = 50, to = 100;       // whole percentages, 1 <= from <= to <= 100
    unsigned jobs = 0;             // scoring threads; 0 = one per core
};

// Rows from `from` to `to`. The cells are read as a run reads them (failures reported through messages); the counts
// follow the run's rules exactly: in one range, a cell without a fill is marked when some other cell reaches the
// percentage with it, and the groups are the first cells (in range order) of the marked cells' neighbourhoods; with
// two ranges, first-range cells with a fill are counted where a run would copy a partner's fill onto them.
std::vector<SurveyRow> surveyPercentages(const SurveyInput &input, MessageSink &messages, const AppConfig &config);

} // namespace veltrane::engine
