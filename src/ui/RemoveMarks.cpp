// The texts of "Remove Marks From Listed Workbooks".
#include "RemoveMarks.h"

#include "ResultsModel.h"

#include "host/xlsx/XlsxError.h"

namespace veltrane::ui {

namespace {

// Singular only for exactly one: 0 gives "0 cells", 1 gives "1 cell".
std::string cells(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " cell" : " cells");
}

} // namespace

std::string removeMarksQuestion(int count)
{
    // One workbook is "the listed workbook"; any other count is spelled out, as in "the 3 listed
    // workbooks".
    const std::string which = count == 1 ? "the listed workbook" : "the " + std::to_string(count) + " listed workbooks";
    return "Remove the marks Veltrane made from " + which +
           "?\r\rEvery marked cell that still looks as Veltrane left it gets its earlier fill and frame back; cells "
           "restyled since are left as they are. The record of marks is taken out of each workbook, which is "
           "saved.";
}

std::string removeMarksLine(const std::string &path, const xlsx::UnmarkOutcome &outcome)
{
    // A workbook with no record of marks is reported as left unchanged, with no counts.
    if (!outcome.hadRecord)
        return path + ": no record of marks; left as it was.";
    std::string line = path + ": " + cells(outcome.restoredCount()) + " restored";
    const std::vector<xlsx::UnmarkedCell> restyled = outcome.restyled();
    if (!restyled.empty()) {
        // At most five restyled cells are named; with seven, five are listed and ", ...)" closes
        // the list.
        constexpr std::size_t kNamed = 5;
        line += "; " + cells(restyled.size()) + " restyled since and left alone (";
        for (std::size_t i = 0; i < restyled.size() && i < kNamed; ++i)
            line += (i > 0 ? ", " : "") + cellPlace(restyled[i].sheet, restyled[i].cell).toStdString();
        line += restyled.size() > kNamed ? ", ...)" : ")";
    }
    return line + ".";
}

std::string removeMarksFailure(const std::string &path, const std::exception &error)
{
    // Any other exception keeps its own text.
    std::string why = error.what();
    // The engine's errors name the file; the line names it already, so only what went wrong is kept.
    if (const auto *engine = dynamic_cast<const xlsx::XlsxError *>(&error)) {
        // A NotChangeable error with a reason is told by that reason alone; every other engine
        // error is told as "it " followed by its kind's text and, when there is one, ": " and the
        // reason.
        if (engine->kind() == xlsx::XlsxErrorKind::NotChangeable && !engine->reason().empty())
            why = engine->reason();
        else
            why = std::string("it ") + xlsx::kindText(engine->kind()) +
                  (engine->reason().empty() ? std::string() : ": " + engine->reason());
    }
    // A period is added only when the text does not end with one; an empty text is left empty.
    if (!why.empty() && why.back() != '.')
        why += '.';
    return path + ": not changed: " + why;
}

} // namespace veltrane::ui
