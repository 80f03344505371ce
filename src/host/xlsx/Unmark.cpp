// Taking marks back from the record a workbook keeps.
#include "Unmark.h"

#include "Utf.h"
#include "Workbook.h"

#include "host/Error.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>

namespace veltrane::xlsx {

std::size_t UnmarkOutcome::restoredCount() const
{
    return static_cast<std::size_t>(
        std::count_if(cells.begin(), cells.end(), [](const UnmarkedCell &cell) { return cell.restored; }));
}

std::vector<UnmarkedCell> UnmarkOutcome::restyled() const
{
    std::vector<UnmarkedCell> left;
    std::copy_if(cells.begin(), cells.end(), std::back_inserter(left),
                 [](const UnmarkedCell &cell) { return !cell.restored; });
    return left;
}

namespace {

// What a colour of a recorded look shows: what it showed when it was recorded, where the record says.
Styles::ColorShown recordedShown(const Styles &styles, const std::string &shownAttribute)
{
    return [&styles, shownAttribute](pugi::xml_node color) {
        std::optional<std::uint32_t> shown;
        return recordedColor(color, shownAttribute, shown) ? shown : styles.colorShown(color);
    };
}

// Gives every colour of copy (made from original) that would now show otherwise than when it was recorded (another
// program changed the palette or the theme) the recorded colour itself.
void keepRecordedColors(pugi::xml_node original, pugi::xml_node copy, const Styles &styles,
                        const std::string &shownAttribute)
{
    forEachElementPair(original, copy, [&](pugi::xml_node from, pugi::xml_node to) {
        std::optional<std::uint32_t> recorded;
        if (!isColorElement(from) || !recordedColor(from, shownAttribute, recorded) ||
            recorded == styles.colorShown(to))
            return;
        for (const char *name : {"auto", "indexed", "rgb", "theme", "tint"})
            to.remove_attribute(name);
        if (recorded) {
            char argb[12];
            std::snprintf(argb, sizeof argb, "FF%06X", static_cast<unsigned>(*recorded & 0xFFFFFF));
            to.append_attribute("rgb").set_value(argb);
        } else {
            to.append_attribute("auto").set_value("1");
        }
    });
}

// The fill or border element of a recorded look as the style sheet is to hold it: the recorded element without the
// record's own attributes, each colour as recorded unless it would now show otherwise.
pugi::xml_node restorable(pugi::xml_node look, const char *name, const Styles &styles,
                          const std::string &shownAttribute, pugi::xml_document &scratch)
{
    const pugi::xml_node recorded = childByLocalName(look, name);
    if (!recorded)
        return {};
    pugi::xml_node copy = appendCopyAs(scratch, recorded, "");
    keepRecordedColors(recorded, copy, styles, shownAttribute);
    return copy;
}

} // namespace

UnmarkOutcome unmarkWorkbook(const std::string &path, bool dryRun)
{
    Workbook book(path, dryRun ? Package::Access::Read : Package::Access::Change);
    MarksRecord &record = book.record();
    UnmarkOutcome outcome;
    if (!record.exists())
        return outcome;
    outcome.hadRecord = true;
    const std::vector<RecordedRun> runs = record.runs();
    outcome.runs = static_cast<int>(runs.size());

    // The latest run first: a cell two runs changed goes back through the look between them.
    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), 0);
    std::reverse(order.begin(), order.end());
    std::stable_sort(order.begin(), order.end(),
                     [&runs](std::size_t a, std::size_t b) { return runs[a].comparedAt > runs[b].comparedAt; });

    Styles &styles = book.styles();
    using CellKey = std::pair<std::u16string, std::string>;
    std::set<CellKey> left;
    for (std::size_t index : order) {
        for (const RecordedCell &cell : runs[index].cells) {
            const CellKey key{cell.sheet, cell.cell};
            if (left.count(key))
                continue; // restyled after an earlier run's marks: none of its marks are taken back
            const int sheet = book.findSheet(cell.sheet);
            if (sheet < 0 || !book.sheet(sheet).cells) {
                left.insert(key);
                continue;
            }
            Worksheet &cells = book.worksheet(sheet);
            const int xf = styles.checkedXf(cells.storedXf(cell.row, cell.column, cells.findCell(cell.row, cell.column)));
            const Styles::ColorShown recorded = recordedShown(styles, cell.shownAttribute);
            if (styles.fillKey(styles.fillOf(xf)) != styles.fillKey(childByLocalName(cell.after, "fill"), recorded) ||
                styles.borderKey(styles.borderOf(xf)) !=
                    styles.borderKey(childByLocalName(cell.after, "border"), recorded)) {
                left.insert(key);
                continue;
            }
            if (cells.formattingProtected())
                throw Error(errnum::ApplicationDefined,
                            "Sheet '" + utf16ToUtf8(book.sheet(sheet).name) +
                                "' is protected against formatting cells, so its marks cannot be taken back. "
                                "Unprotect the sheet, or allow formatting cells, and run again");
            pugi::xml_document scratch;
            const int restored =
                styles.cellFormatWithLook(xf, restorable(cell.before, "fill", styles, cell.shownAttribute, scratch),
                                          restorable(cell.before, "border", styles, cell.shownAttribute, scratch));
            // A cell the run had to store only for its look goes again, so the sheet is as it was.
            const bool dropped = cell.created &&
                                 restored == styles.checkedXf(cells.storedXf(cell.row, cell.column, {})) &&
                                 cells.removeBareCell(cell.row, cell.column);
            if (!dropped)
                cells.setCellFormat(cell.row, cell.column, restored);
        }
    }

    std::set<CellKey> listed;
    for (const RecordedRun &run : runs)
        for (const RecordedCell &cell : run.cells)
            if (listed.insert({cell.sheet, cell.cell}).second)
                outcome.cells.push_back({cell.sheet, cell.cell, !left.count({cell.sheet, cell.cell})});

    record.remove();
    if (!dryRun)
        book.save();
    return outcome;
}

} // namespace veltrane::xlsx
