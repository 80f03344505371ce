// CreateFuzzyCompare: the prompts, the mode, the collection of the ranges; the pair loops live in CompareFast.cpp and
// CompareStraightforward.cpp.
#include "FuzzyCompare.h"

#include "CompareSteps.h"
#include "host/Error.h"
#include "host/Utf.h"

#include <optional>

namespace veltrane::engine {

// Example: fill 4 would equal border 4, so it becomes 5; fill 56 with border 4 steps to 57, which
// moves to border 5 and fill 3. Fill restarts at 3 while the border stays in 4 to 56, so a restart
// never lands on its border.
void ColourSequence::advance()
{
    ++fill;
    if (fill == border)
        ++fill;
    if (fill >= 57) {
        ++border;
        if (border > 56)
            border = 4;
        fill = 3;
    }
}

// An address that could not be read (row 0 or below) gives an empty text, not a cell reference.
std::string CellAddress::text() const
{
    if (row <= 0)
        return {};
    return std::to_string(row) + ";" + std::to_string(column);
}

// Every exception is swallowed, so callers test only for nullptr.
host::RangePtr GetRange(host::Application &app, const std::string &prompt)
{
    try {
        return app.inputBox(prompt, host::xl::InputBoxRange);
    } catch (...) {
        return nullptr;
    }
}

// Both vectors grow together, one entry per non-empty cell, so an index names the same cell in
// each; they are appended to, not cleared.
void CollectCellTexts(host::Range &range, std::vector<std::u16string> &texts, std::vector<CellAddress> &addresses)
{
    range.forEachCell([&](host::Range &cell) {
        std::u16string text = cell.text();
        if (text.empty())
            return;
        texts.push_back(std::move(text));
        addresses.push_back({cell.row(), cell.column()});
    });
}

host::RangePtr CellAt(host::Range &range, const CellAddress &address)
{
    detail::checkAddress(address);
    // In a range starting at row 5, column 2, the sheet address 7;3 becomes cells(3, 2); a null
    // result is thrown as an error, so callers never get nullptr.
    host::RangePtr cell = range.cells(address.row - range.row() + 1, address.column - range.column() + 1);
    if (!cell)
        throw objectNotSetError();
    return cell;
}

void HighlightCell(host::Range &cell, int borderColor, int fillColor)
{
    using namespace host::xl;
    cell.setBorderLineStyle(DiagonalDown, None);
    cell.setBorderLineStyle(DiagonalUp, None);
    for (int edge : {EdgeLeft, EdgeTop, EdgeBottom, EdgeRight}) {
        cell.setBorderLineStyle(edge, Continuous);
        cell.setBorderWeight(edge, Thick);
        cell.setBorderColorIndex(edge, borderColor);
    }
    cell.setInteriorColorIndex(fillColor);
}

namespace {

// Asks one of the later prompts. A cancel, or a prompt that fails (reported), leaves no range to work on, and the
// call ends.
host::RangePtr askAgain(ErrorTrap &trap, host::Application &app, int line, const char *prompt)
{
    host::RangePtr range;
    // range stays null when the prompt fails, so a failure and a cancel both end the call in the
    // same way.
    trap.step(line, [&] { range = app.inputBox(prompt, host::xl::InputBoxRange); });
    return range;
}

// Refuses, with one message, ranges on a sheet protected against formatting: nothing of the workbook is changed.
// A host that cannot say lets the writes report their own failures.
bool formattingAllowed(const CompareServices &services, std::initializer_list<host::Range *> ranges)
{
    // Every range is checked before anything is written; only the first refused sheet is named.
    for (host::Range *range : ranges) {
        std::u16string sheet;
        try {
            if (range->formattingAllowed())
                continue;
            sheet = range->sheetName();
        } catch (...) {
            continue;
        }
        services.messages.show("Sheet '" + utf16ToUtf8(sheet) +
                                   "' is protected against formatting cells, so none of its cells can be marked; the "
                                   "workbook was left unchanged. Unprotect the sheet, or protect it with formatting "
                                   "cells allowed, and run again.",
                               applicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
        return false;
    }
    return true;
}

} // namespace

void CreateFuzzyCompare(host::Application &app, const CompareServices &services)
{
    std::optional<PercentageInForce> ownPercentage;
    PercentageInForce *percentage = services.percentage;
    // A caller's percentage is used as it is; otherwise one is built from the box's text now, and
    // a text failing the check ends the call with the window's message.
    if (!percentage) {
        const std::optional<int> start = checkedThreshold(services.texts.percentageText());
        if (!start) {
            services.messages.show(kPercentageMessage, applicationTitle(), MessageIcon::None, MessageButtons::Ok);
            return;
        }
        // Points into the optional declared in this function, which lives until the pair loops
        // have returned.
        percentage = &ownPercentage.emplace(*start);
    }

    ErrorTrap trap(locationTag("Excel", "CreateFuzzyCompare"), services.messages, services.config);
    trap.step(100, [&] { app.setVisible(true); });
    // The first prompt's range is only tested: a cancel or any error there ends the call before
    // the mode is read.
    if (!GetRange(app))
        return;

    std::u16string mode; // read once per call
    trap.step(102, [&] { mode = services.texts.modeText(); });
    const bool fast = services.algorithm == CompareAlgorithm::Fast;

    // A mode text matching neither choice falls through both branches, and the call ends with
    // nothing more asked or written.
    if (mode == kModeWithin) {
        host::RangePtr range = askAgain(trap, app, 104, kPromptRange);
        if (!range || !formattingAllowed(services, {range.get()}))
            return;
        services.pointer.setBusy(true); // 106; the batch run sets it back when the whole run ends
        detail::CollectedRange cells = detail::collectTrapped(trap, *range, detail::kCollectWithin, fast, true);
        detail::prepareCollected(cells, services.matchOptions);
        // No second range or cell list: the within loops read only range1 and cells1.
        detail::PairLoopInput in{trap, services, *range, nullptr, cells, nullptr, *percentage};
        if (fast)
            detail::fastWithin(in);
        else
            detail::straightforwardWithin(in);
        return;
    }

    if (mode == kModeBetween) {
        host::RangePtr range1 = askAgain(trap, app, 250, kPromptRange1);
        if (!range1)
            return;
        host::RangePtr range2 = askAgain(trap, app, 252, kPromptRange2);
        // The check comes after both prompts and covers both ranges, so a refusal of either leaves
        // the workbook unchanged.
        if (!range2 || !formattingAllowed(services, {range1.get(), range2.get()}))
            return;
        services.pointer.setBusy(true); // 254
        detail::CollectedRange cells1 = detail::collectTrapped(trap, *range1, detail::kCollectRange1, fast);
        detail::CollectedRange cells2 = detail::collectTrapped(trap, *range2, detail::kCollectRange2, fast);
        detail::prepareCollected(cells1, services.matchOptions);
        detail::prepareCollected(cells2, services.matchOptions);
        detail::PairLoopInput in{trap, services, *range1, range2.get(), cells1, &cells2, *percentage};
        if (fast)
            detail::fastBetween(in);
        else
            detail::straightforwardBetween(in);
    }
}

} // namespace veltrane::engine
