// The numbered steps shared by the pair loops of the range comparison.
#include "CompareSteps.h"

#include "LeadingNumber.h"
#include "Similarity.h"
#include "host/Error.h"

#include <unordered_map>
#include <unordered_set>

namespace veltrane::engine::detail {

namespace {

// Keeps the first entry of every cell address; entries whose address could not be read all stay.
void dropRepeatedCells(CollectedRange &cells)
{
    // Each readable address is packed into one 64-bit key, row in the high half and column in the
    // low half, so row 3 and column 5 give (3 << 32) | 5.
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(cells.addresses.size());
    std::size_t kept = 0;
    for (std::size_t k = 0; k < cells.addresses.size(); ++k) {
        const CellAddress &address = cells.addresses[k];
        // Only addresses with a positive row and column take part in the check, so any number of
        // unreadable entries all survive.
        const bool readable = address.row > 0 && address.column > 0;
        if (readable &&
            !seen.insert((std::uint64_t(std::uint32_t(address.row)) << 32) | std::uint32_t(address.column)).second)
            continue;
        // The list is compacted in place: kept never exceeds k, so an entry is moved only onto a
        // slot already visited.
        if (kept != k) {
            cells.texts[kept] = std::move(cells.texts[k]);
            cells.addresses[kept] = address;
        }
        ++kept;
    }
    cells.texts.resize(kept);
    cells.addresses.resize(kept);
}

} // namespace

// Each step number is derived from firstLine; for example, kCollectWithin 108 gives take 112, test
// 114, storeText 118 and storeAddress 122.
CollectedRange collectTrapped(ErrorTrap &trap, host::Range &range, int firstLine, bool readFills, bool distinctCells)
{
    CollectedRange out; // firstLine and firstLine + 2 empty the two lists
    const int take = firstLine + 4, test = firstLine + 6, storeText = firstLine + 10, storeAddress = firstLine + 14;
    trap.step(take, [&] {
        range.forEachCell([&](host::Range &cell) {
            std::u16string text;
            bool textRead = false;
            // When the test returns false the cell is skipped, and nothing is stored for it.
            if (!trap.test(test, [&] {
                    text = cell.text();
                    textRead = true;
                    return !text.empty();
                }))
                return;
            // If the read inside the test did not finish, the text is read again as its own step;
            // should that read fail too, the entry is kept with an empty text.
            if (!textRead)
                trap.step(storeText, [&] { text = cell.text(); });
            out.texts.push_back(std::move(text));
            // If the address step fails, the address stays default-constructed.
            CellAddress address;
            trap.step(storeAddress, [&] { address = {cell.row(), cell.column()}; });
            out.addresses.push_back(address);
        });
    });
    // Repeats are dropped before the fills are read, so fills is built from the final address list
    // and stays aligned with it.
    if (distinctCells)
        dropRepeatedCells(out);
    if (readFills) {
        // Read through the range, the way the pair loop reaches the cell, so a cell that cannot be reached that
        // way is read (and reported) at every test.
        out.fills.reserve(out.addresses.size());
        for (const CellAddress &address : out.addresses) {
            std::optional<int> fill;
            try {
                // Any failure is swallowed here, leaving the fill empty for this entry.
                fill = CellAt(range, address)->interiorColorIndex();
            } catch (...) {
            }
            out.fills.push_back(fill);
        }
    }
    return out;
}

host::Range &CellRef::get() const
{
    // A stored fetch error takes precedence; the missing-object error is raised only when the
    // fetch raised nothing.
    if (error)
        std::rethrow_exception(error);
    if (!cell)
        throw objectNotSetError();
    return *cell;
}

void checkAddress(const CellAddress &address)
{
    if (address.row <= 0 || address.column <= 0)
        throw typeMismatchError();
}

CellRef fetchCell(host::Range &range, const CellAddress &address)
{
    CellRef ref;
    try {
        // The failure is kept rather than thrown, so each later step that calls get raises it
        // again.
        ref.cell = CellAt(range, address);
    } catch (...) {
        ref.error = std::current_exception();
    }
    return ref;
}

bool highlightTrapped(ErrorTrap &trap, int line, const CellRef &cell, int borderColor, int fillColor)
{
    using namespace host::xl;
    trap.step(line, [&] { cell.get().setBorderLineStyle(DiagonalDown, None); });
    trap.step(line + 2, [&] { cell.get().setBorderLineStyle(DiagonalUp, None); });
    int at = line + 4;
    for (int edge : {EdgeLeft, EdgeTop, EdgeBottom, EdgeRight}) {
        // This step only calls get, so a fetch error is reported once at the edge's own line
        // before its three writes.
        trap.step(at, [&] { cell.get(); }); // takes the edge
        trap.step(at + 2, [&] { cell.get().setBorderLineStyle(edge, Continuous); });
        trap.step(at + 4, [&] { cell.get().setBorderWeight(edge, Thick); });
        trap.step(at + 6, [&] { cell.get().setBorderColorIndex(edge, borderColor); });
        at += 8;
    }
    return trap.step(line + 36, [&] { cell.get().setInteriorColorIndex(fillColor); });
}

bool YieldClock::yieldIfDue()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < interval_)
        return false;
    yielder_.yield();
    // The clock is restarted after the yield, so the time spent yielding does not count toward the
    // next interval.
    last_ = std::chrono::steady_clock::now();
    return true;
}

void notifyMark(CompareObserver *observer, const CellRef &cell, const CollectedRange &cells, std::size_t k, int fill,
                int border, int group, bool recoloured, host::Range *partnerRange, const CollectedRange &partnerCells,
                std::size_t p)
{
    // A cell whose fetch failed has no range to pass, so the observer is not told.
    if (!observer || !cell.cell)
        return;
    const MarkPartner partner{partnerRange, partnerCells.addresses[p], partnerCells.texts[p]};
    observer->cellMarked(
        CellMark{*cell.cell, cells.shownText(k), fill, border, group, recoloured, partner, cells.texts[k]});
}

void prepareCollected(CollectedRange &cells, const MatchOptions &options)
{
    if (!options.any())
        return;
    // The prepared text is cached per original text, so repeated texts are prepared only once.
    std::unordered_map<std::u16string, std::u16string> prepared;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < cells.texts.size(); ++k) {
        auto found = prepared.find(cells.texts[k]);
        if (found == prepared.end())
            found = prepared.emplace(cells.texts[k], prepareText(cells.texts[k], options)).first;
        if (found->second.empty())
            continue;
        // Original texts are pushed only for entries that are kept, so shown lines up index for
        // index with texts.
        cells.shown.push_back(std::move(cells.texts[k]));
        cells.texts[kept] = found->second;
        cells.addresses[kept] = cells.addresses[k];
        // fills may be empty when it was not requested, so it is copied only where it has entries.
        if (k < cells.fills.size())
            cells.fills[kept] = cells.fills[k];
        ++kept;
    }
    cells.texts.resize(kept);
    cells.addresses.resize(kept);
    if (!cells.fills.empty())
        cells.fills.resize(kept);
}

} // namespace veltrane::engine::detail
