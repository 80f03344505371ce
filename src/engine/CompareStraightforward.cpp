// The pair loops in their plain form: every ordered pair scored in turn, every cell read from the host at each test.
// The fast loops are checked against these.
#include "CompareSteps.h"
#include "Similarity.h"
#include "host/Error.h"

namespace veltrane::engine::detail {

namespace {

// Scores a pair and tests it against the percentage read now. A pair that cannot be scored is reported and does
// not match.
bool pairMatches(PairLoopInput &in, const ModeLines &lines, std::u16string_view a, std::u16string_view b)
{
    int hundredths = 0;
    if (!in.trap.step(lines.score, [&] { hundredths = scoreHundredths(a, b); }))
        return false;
    return in.trap.test(lines.threshold, [&] { return hundredths >= in.threshold(); });
}

// The test of a cell for no fill, on a fresh fetch of the cell.
bool testNoFill(ErrorTrap &trap, int line, CellRef &cell, host::Range &range, const CellAddress &address)
{
    cell = fetchCell(range, address);
    return trap.test(line, [&] { return cell.get().interiorColorIndex() == host::xl::None; });
}

void reportPairs(const CompareServices &services, std::uint64_t done, std::uint64_t total)
{
    if (services.progress)
        services.progress->pairsDone(done, total);
}

} // namespace

// Each ordered pair (i, j) with i ≠ j is scored, so every unordered pair is scored twice, once
// from each side, and for a match the j cell is handled before the i cell. A cell is framed only
// while it has no fill, so it keeps the colours of the first match that found it without a fill.
void straightforwardWithin(PairLoopInput &in)
{
    const ModeLines &L = kWithinLines;
    ErrorTrap &trap = in.trap;
    const auto &texts = in.cells1.texts;
    const auto &addresses = in.cells1.addresses;
    const std::size_t n = texts.size();
    // The guard keeps n - 1 from wrapping when n is 0; for n = 4 the total is 12 ordered pairs.
    const std::uint64_t total = n > 1 ? std::uint64_t(n) * (n - 1) : 0;
    ColourSequence colours;
    int group = 1;
    YieldClock clock(in.services.yielder, in.services.yieldInterval);
    for (std::size_t i = 0; i < n; ++i) {
        clock.yieldIfDue();
        // Set when a cell of this row's matches had no fill; only then do the colours and group
        // number move on.
        bool flag = false;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i || !pairMatches(in, L, texts[i], texts[j]))
                continue;
            CellRef cell;
            // The address check's outcome is not used to skip anything: a failure is reported and
            // the fetch and test still run.
            trap.step(L.splitJ, [&] { checkAddress(addresses[j]); });
            if (testNoFill(trap, L.testJ, cell, in.range1, addresses[j])) {
                if (highlightTrapped(trap, L.blockJ, cell, colours.border, colours.fill))
                    notifyMark(in.services.observer, cell, in.cells1, j, colours.fill, colours.border, group, false,
                               &in.range1, in.cells1, i);
                // Set on the fill test alone, so the cell counts for the group even when its
                // highlight failed.
                flag = true;
            }
            trap.step(L.splitI, [&] { checkAddress(addresses[i]); });
            // Cell i is fetched and tested again at each match; once framed it has a fill, so it
            // is marked at most once, with the first j that found it without a fill.
            if (testNoFill(trap, L.testI, cell, in.range1, addresses[i])) {
                if (highlightTrapped(trap, L.blockI, cell, colours.border, colours.fill))
                    notifyMark(in.services.observer, cell, in.cells1, i, colours.fill, colours.border, group, false,
                               &in.range1, in.cells1, j);
                flag = true;
            }
        }
        if (flag) {
            colours.advance();
            ++group;
        }
        // With n = 4, after row 0 this reports 3 of 12 pairs and after row 3 all 12.
        reportPairs(in.services, std::uint64_t(i + 1) * (n - 1), total);
    }
}

// A match whose range2 cell already has a fill gives that fill to the range1 cell in place of a
// frame; a copied fill other than None makes the range1 test that follows find the cell filled, so
// it gets no frame for that pair.
void straightforwardBetween(PairLoopInput &in)
{
    const ModeLines &L = kBetweenLines;
    ErrorTrap &trap = in.trap;
    const auto &texts1 = in.cells1.texts;
    const auto &addresses1 = in.cells1.addresses;
    const auto &texts2 = in.cells2->texts;
    const auto &addresses2 = in.cells2->addresses;
    const std::uint64_t total = std::uint64_t(texts1.size()) * texts2.size();
    ColourSequence colours;
    int group = 1;
    YieldClock clock(in.services.yielder, in.services.yieldInterval);
    for (std::size_t i = 0; i < texts1.size(); ++i) {
        clock.yieldIfDue();
        bool flag = false;
        for (std::size_t j = 0; j < texts2.size(); ++j) {
            if (!pairMatches(in, L, texts1[i], texts2[j]))
                continue;
            CellRef cell2, cell1;
            trap.step(L.splitJ, [&] { checkAddress(addresses2[j]); });
            if (testNoFill(trap, L.testJ, cell2, *in.range2, addresses2[j])) {
                if (highlightTrapped(trap, L.blockJ, cell2, colours.border, colours.fill))
                    notifyMark(in.services.observer, cell2, *in.cells2, j, colours.fill, colours.border, group, false,
                               &in.range1, in.cells1, i);
                flag = true;
            } else {
                trap.step(L.splitCopy, [&] { checkAddress(addresses1[i]); });
                cell1 = fetchCell(in.range1, addresses1[i]);
                // The recoloured mark is reported only when both the read and the write succeeded,
                // with border 0.
                int copied = 0;
                if (trap.step(L.copy, [&] {
                        copied = cell2.get().interiorColorIndex();
                        cell1.get().setInteriorColorIndex(copied);
                    }))
                    notifyMark(in.services.observer, cell1, in.cells1, i, copied, 0, group, true, in.range2,
                               *in.cells2, j);
            }
            trap.step(L.splitI, [&] { checkAddress(addresses1[i]); });
            if (testNoFill(trap, L.testI, cell1, in.range1, addresses1[i])) {
                if (highlightTrapped(trap, L.blockI, cell1, colours.border, colours.fill))
                    notifyMark(in.services.observer, cell1, in.cells1, i, colours.fill, colours.border, group, false,
                               in.range2, *in.cells2, j);
                flag = true;
            }
        }
        if (flag) {
            colours.advance();
            ++group;
        }
        // With 3 texts in range1 and 5 in range2, row 0 reports 5 of 15 pairs.
        reportPairs(in.services, std::uint64_t(i + 1) * texts2.size(), total);
    }
}

} // namespace veltrane::engine::detail
