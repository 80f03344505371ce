// The range comparison: asks for one or two ranges in an open workbook, scores the pairs of their cell texts and
// marks every cell without a fill that takes part in a matching pair, one colour per group of matches.
#pragma once

#include "LeadingNumber.h"
#include "TextPreparation.h"
#include "host/AppConfig.h"
#include "host/Host.h"
#include "host/Messages.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::engine {

// The two texts of the mode box.
inline constexpr std::u16string_view kModeWithin = u"Find Fuzzy Duplicates Within One Selection (Range)";
inline constexpr std::u16string_view kModeBetween = u"Find Fuzzy Duplicates By Comparing Two Selections (Ranges)";

inline constexpr const char *kPromptRange = "Please select range";
inline constexpr const char *kPromptRange1 = "Please select range1";
inline constexpr const char *kPromptRange2 = "Please select range2";

// The first fill and border colour of a call, and the step from one group's colours to the next: fill colours run
// 3, 5, 6 .. 56 with border 4, then 3, 4, 6 .. 56 with border 5, and so on; a fill never equals its border. Past
// border 56 the border wraps to 4, so every colour stays in the 56-colour palette.
struct ColourSequence
{
    int fill = 3;
    int border = 4;
    void advance();
};

// Where a cell was found: its sheet row and column, from 1. Row 0 marks an address that could not be read.
struct CellAddress
{
    std::int32_t row = 0;
    std::int32_t column = 0;
    std::string text() const; // "12;3"
};

// The other cell of the pair that marked a cell.
struct MarkPartner
{
    host::Range *range = nullptr; // the range it was collected from
    CellAddress address;
    std::u16string_view text; // as it was scored (prepared by the matching options)
};

// One cell marked by the comparison, told to an observer after its writes were made.
struct CellMark
{
    host::Range &cell;
    std::u16string_view text; // as the cell shows it
    int fillColor = 0;
    int borderColor = 0; // 0 when the cell was only recoloured (a fill copied from its partner, no frame)
    int group = 0;       // the group being formed when it was marked, 1 for the first of the call
    bool recoloured = false;
    MarkPartner partner;
    std::u16string_view scoredText; // the text as it was scored against the partner's
};

class CompareObserver
{
public:
    virtual ~CompareObserver() = default;
    virtual void cellMarked(const CellMark &mark) = 0;
};

enum class CompareAlgorithm
{
    Fast, // unique texts scored once, pairs pruned, scoring on worker threads; the same writes in the same order
    Straightforward // every ordered pair scored in turn, every cell read from the host at every test
};

struct CompareServices
{
    MessageSink &messages;
    BusyPointer &pointer;
    ComparisonTexts &texts;
    Yielder &yielder;
    AppConfig config{};
    unsigned jobs = 0; // scoring threads; 0 = one per core
    ProgressSink *progress = nullptr;
    CompareObserver *observer = nullptr;
    CompareAlgorithm algorithm = CompareAlgorithm::Fast;
    // The longest stretch between two yields to the window system; the percentage is read again after each yield.
    std::chrono::milliseconds yieldInterval{20};
    // The percentage in force, kept by the caller from one workbook to the next. Without one, the call starts
    // from the percentage text as it stands and refuses to run when that fails the window's check.
    PercentageInForce *percentage = nullptr;
    // How texts are prepared before they are scored; all off scores them as they stand. A cell whose text is empty
    // once prepared takes no part, as an empty cell does not.
    MatchOptions matchOptions{};
};

// Shows the instance, asks for the range or ranges, compares and highlights. Traps and reports its own errors
// (location "Excel.CreateFuzzyCompare") and goes on after each; a cancelled prompt ends the call quietly. A range
// on a sheet protected against formatting ends the call with one message before anything is written.
void CreateFuzzyCompare(host::Application &app, const CompareServices &services);

// The range prompt: the range chosen, or nullptr for a cancel or any error (nothing is shown).
host::RangePtr GetRange(host::Application &app, const std::string &prompt = kPromptRange);

// Appends the displayed text and the address of every cell of range whose text is not empty, in the order the host
// enumerates them. Failures propagate.
void CollectCellTexts(host::Range &range, std::vector<std::u16string> &texts, std::vector<CellAddress> &addresses);

// The cell of range at a sheet address, addressed relative to the range's first cell.
host::RangePtr CellAt(host::Range &range, const CellAddress &address);

// The highlight: no diagonals, a thick continuous frame in the border colour, then the fill. 15 writes.
void HighlightCell(host::Range &cell, int borderColor, int fillColor);

} // namespace veltrane::engine
