// The numbered steps of the range comparison shared by its two pair loops: the line numbers of the two modes, the
// collection of a range, the trapped highlight block, the threshold read and the time slice between yields.
#pragma once

#include "FuzzyCompare.h"
#include "host/ErrorTrap.h"

#include <chrono>
#include <exception>
#include <optional>

namespace veltrane::engine::detail {

// The line numbers of one mode's pair loop.
struct ModeLines
{
    int loopI, flagClear, loopJ, skipSame, score, threshold;
    int splitJ, testJ, blockJ, flagJ;
    int splitCopy, copy; // the copy of the partner's fill (two ranges only)
    int splitI, testI, blockI, flagI;
    int nextJ, advance, nextI;
};
inline constexpr ModeLines kWithinLines{130, 132, 134, 136, 138, 140, 142, 144, 146, 184,
                                        0,   0,   186, 188, 190, 228, 230, 232, 246};
inline constexpr ModeLines kBetweenLines{296, 300, 302, 0,   306, 308, 310, 314, 316, 354,
                                         356, 358, 360, 362, 364, 402, 404, 406, 420};

// Collection lines: emptying the two lists at first and first + 2, the cell loop from first + 4 to first + 16.
inline constexpr int kCollectWithin = 108;
inline constexpr int kCollectRange1 = 256;
inline constexpr int kCollectRange2 = 274;

// The cells of one range as the pair loop sees them. fills is filled only when asked for: the fill read from each
// visited cell, or nothing when that read failed.
struct CollectedRange
{
    std::vector<std::u16string> texts; // as they are scored
    std::vector<CellAddress> addresses;
    std::vector<std::optional<int>> fills;
    std::vector<std::u16string> shown; // the cells' own texts where the matching options changed them; else empty

    const std::u16string &shownText(std::size_t k) const { return shown.empty() ? texts[k] : shown[k]; }
};

// Prepares the texts for scoring by the options: each distinct text once. The cells' own texts are kept for what is
// shown; a cell whose text is empty once prepared is left out, as an empty cell is. Nothing changes with no option.
void prepareCollected(CollectedRange &cells, const MatchOptions &options);

// CollectCellTexts as numbered steps: a failing text read is reported and its entry kept (empty text), a failing
// address read leaves the address unreadable, a failing enumeration ends the collection. With distinctCells, a cell
// that overlapping areas list again is kept only where it was first met.
CollectedRange collectTrapped(ErrorTrap &trap, host::Range &range, int firstLine, bool readFills,
                              bool distinctCells = false);

// A cell of a range, or the error that fetching it raised; every step on it raises that error again.
struct CellRef
{
    host::RangePtr cell;
    std::exception_ptr error;
    host::Range &get() const;
};
// Splitting an unreadable address raises the type mismatch error.
void checkAddress(const CellAddress &address);
CellRef fetchCell(host::Range &range, const CellAddress &address);

// The highlight block starting at line: each write is its own step. Returns whether the fill was written.
bool highlightTrapped(ErrorTrap &trap, int line, const CellRef &cell, int borderColor, int fillColor);

// Yields to the window system at most once per interval (at every chance with interval 0).
class YieldClock
{
public:
    YieldClock(Yielder &yielder, std::chrono::milliseconds interval)
        : yielder_(yielder), interval_(interval), last_(std::chrono::steady_clock::now())
    {
    }
    // Yields when the interval is over; returns whether it did.
    bool yieldIfDue();

private:
    Yielder &yielder_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_;
};

// Tells the observer, if any, that cell k of cells was marked through the pair with cell p of partnerCells (which
// lie in partnerRange).
void notifyMark(CompareObserver *observer, const CellRef &cell, const CollectedRange &cells, std::size_t k, int fill,
                int border, int group, bool recoloured, host::Range *partnerRange, const CollectedRange &partnerCells,
                std::size_t p);

// The pair loops after the ranges are collected. Both give the same writes, reports and yields.
struct PairLoopInput
{
    ErrorTrap &trap;
    const CompareServices &services;
    host::Range &range1; // R in one-range mode
    host::Range *range2; // nullptr in one-range mode
    CollectedRange &cells1;
    CollectedRange *cells2;
    PercentageInForce &percentage;

    // The threshold in force after reading the percentage box now: the smallest number of hundredths that matches.
    int threshold() { return percentage.update(services.texts.percentageText()); }
};
void straightforwardWithin(PairLoopInput &in);
void straightforwardBetween(PairLoopInput &in);
void fastWithin(PairLoopInput &in);
void fastBetween(PairLoopInput &in);

} // namespace veltrane::engine::detail
