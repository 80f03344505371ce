// The record of marks a workbook keeps about itself: one custom XML data part (customXml/itemN.xml with its
// properties part customXml/itemPropsN.xml) in Veltrane's own namespace, holding a <run> per comparison that marked
// cells: its mode, percentage and time, and for each cell it changed the look before and the look given.
#pragma once

#include "XmlPart.h"

#include "host/Marks.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane::xlsx {

class Package;

// The namespace of the record part; a later, incompatible form of the record gets a new number.
constexpr const char *kMarksNamespace = "urn:kestrelby:veltrane:marks:1";

// One cell as a run recorded it. Its looks are <look> elements of the record part, each holding the fill and the
// border element of the cell's format in the style sheet's vocabulary.
struct RecordedCell
{
    std::u16string sheet;
    std::string cell; // "B7"
    std::int32_t row = 0, column = 0;
    int group = 0;
    std::u16string partnerSheet;
    std::string partnerCell; // empty when the run could not name it
    int score = 0;           // in hundredths
    bool recoloured = false;
    bool created = false; // the cell was not stored before the run: its look came from its row or column
    pugi::xml_node before, after;
    std::string shownAttribute; // the name of the attribute that holds what a colour showed when it was recorded
};

// True for the colour elements of a fill or a border: color, fgColor, bgColor.
bool isColorElement(pugi::xml_node node);
// Visits original and its copy (made from it, so their element children line up), then every element below them
// pairwise, in document order.
void forEachElementPair(pugi::xml_node original, pugi::xml_node copy,
                        const std::function<void(pugi::xml_node original, pugi::xml_node copy)> &visit);

// What a colour element of a recorded look showed when it was recorded (its palette and theme may have changed
// since), in shown (nothing for an automatic colour); false when the record does not say.
bool recordedColor(pugi::xml_node color, const std::string &shownAttribute, std::optional<std::uint32_t> &shown);

struct RecordedRun
{
    std::u16string mode;
    int percentage = 0;
    std::string matchOptions; // the matching options that were on ("case,accents"), empty for none
    std::string comparedAt;   // UTC, ISO 8601
    std::vector<RecordedCell> cells;
};

// What a save does to the parts of the package other than the sheets and the style sheet.
struct PartEdits
{
    std::map<std::string, std::string> replacements;
    std::set<std::string> removals;
};

class MarksRecord
{
public:
    // Finds the record by the namespace of its root element among the custom XML parts, whatever their number and
    // wherever their relationship comes from (another program may move it to the package). workbookPart names the
    // workbook part, which a new record is related to.
    MarksRecord(const Package &package, std::string workbookPart);
    ~MarksRecord();

    // True when the package holds a record (and it is not to be removed).
    bool exists() const { return !parts_.empty() && !removed_; }
    // The runs recorded, in the order they were written, earliest first.
    std::vector<RecordedRun> runs() const;

    // The looks of one marked cell: the fill and border elements of its cell format before and after the run.
    struct CellLooks
    {
        bool created = false;
        pugi::xml_node beforeFill, beforeBorder, afterFill, afterBorder;
    };
    // Adds a run with every cell that looksOf gives looks for (a cell marked twice counts once, with what marked
    // it last), written with the next save after the runs already recorded. A run without such a cell is left out.
    // Each colour of a look also records the RGB it shows now (shown; nothing for an automatic colour).
    using ColorShown = std::function<std::optional<std::uint32_t>(pugi::xml_node color)>;
    void addRun(const host::WorkbookMarks &marks,
                const std::function<std::optional<CellLooks>(const host::MarkedCell &)> &looksOf,
                const ColorShown &shown);
    // Takes the record out of the package at the next save: its parts, their relationships and content types.
    void remove() { removed_ = true; }

    // True when the next save changes the record.
    bool changed() const { return removed_ ? !parts_.empty() : added_; }
    // The part changes the next save makes for the record; nothing when it is unchanged. Calling it changes
    // nothing, so a copy and a save can both use it.
    PartEdits edits() const;

private:
    struct Part;
    PartEdits removalEdits() const;
    PartEdits newPartEdits() const;
    // A serialized record with the cells of the runs added put in place of their processing instructions.
    std::string withCells(const std::string &serialized) const;
    static constexpr const char *kCellsMark = "veltrane-cells";

    const Package &package_;
    std::string workbookPart_;
    std::vector<std::unique_ptr<Part>> parts_; // the record parts found, in package order
    bool removed_ = false;
    bool added_ = false;
    pugi::xml_document fresh_; // a new record, when the package holds none
    std::string itemId_;       // its GUID
    std::vector<std::string> cellTexts_; // the <cell> elements of each run added, as text
};

} // namespace veltrane::xlsx
