// The style sheet (xl/styles.xml): number formats, cell formats, fills and borders, the palette, and the new cell
// formats that fill and border changes need. A new cell format copies the old one (font, number format, alignment,
// protection) and differs only in fill and border; equal ones are shared.
#pragma once

#include "Palette.h"
#include "XmlPart.h"

#include "host/Host.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace veltrane::xlsx {

class Package;

// The border edges in the order of their automation indexes 5..10.
enum class Edge
{
    DiagonalDown,
    DiagonalUp,
    Left,
    Top,
    Bottom,
    Right
};
constexpr int kEdgeCount = 6;
// The edge of an automation border index (5..10); nothing for another index.
std::optional<Edge> edgeOfBorderIndex(int borderIndex);

// One edge as a change leaves it: the line style as the style sheet names it ("thick", "" for none) and, when the
// change set one, the palette colour (0 for automatic).
struct EdgeState
{
    std::string style;
    std::optional<int> colorIndex;
    auto operator<=>(const EdgeState &) const = default;
};

// What fill and border writes changed on a cell, relative to its cell format.
struct FormatChange
{
    std::optional<int> fill; // ColorIndex 1..56 for a solid fill, host::xl::None for none
    std::array<std::optional<EdgeState>, kEdgeCount> edges;
    auto operator<=>(const FormatChange &) const = default;
    bool empty() const;
};

class Styles
{
public:
    // A workbook without a style sheet has the default cell format only.
    Styles(const Package &package, const std::string &partName, const std::string &themePartName);

    const Palette &palette() const { return palette_; }
    bool exists() const { return part_ != nullptr; }
    std::size_t cellFormatCount() const { return xfs_.size(); }
    // A cell format index as a cell gives it; an index out of range means the default format, as the application
    // treats it.
    int checkedXf(long long xf) const { return xf >= 0 && xf < static_cast<long long>(xfs_.size()) ? static_cast<int>(xf) : 0; }

    const std::u16string &formatCode(int xf);

    // The effective look of a cell with cell format xf and a pending change (nullptr for none).
    int interiorColorIndex(int xf, const FormatChange *change);
    std::optional<std::uint32_t> fillRgb(int xf, const FormatChange *change);
    std::optional<std::uint32_t> fontRgb(int xf) const; // the text colour; nothing when it is automatic
    EdgeState edge(int xf, const FormatChange *change, Edge edge); // colorIndex unset when the base colour holds
    host::BorderLook borderLook(int xf, const FormatChange *change, Edge edge);

    // Applies one property write to a change (throwing the application's error for a bad value).
    void setInterior(FormatChange &change, int colorIndex);
    void setLineStyle(FormatChange &change, int xf, Edge edge, int lineStyle);
    void setWeight(FormatChange &change, int xf, Edge edge, int weight);
    void setBorderColor(FormatChange &change, int xf, Edge edge, int colorIndex);

    // The cell format for xf with the change applied, created on first use and shared afterwards.
    int cellFormatFor(int xf, const FormatChange &change);

    // The fill and border elements a cell format names; null when it names none.
    pugi::xml_node fillOf(int xf) { return fillNode(xf); }
    pugi::xml_node borderOf(int xf) { return borderNode(xf); }
    // The RGB a colour element (<color>, <fgColor>, <bgColor>) shows through this workbook's palette and theme;
    // nothing for an automatic colour (also the system's text colour, or no colour given).
    std::optional<std::uint32_t> colorShown(pugi::xml_node color) const;
    using ColorShown = std::function<std::optional<std::uint32_t>(pugi::xml_node color)>;
    // What a fill or border element shows, colours resolved by shown (colorShown when empty): equal for two
    // elements that look the same however each is written (an indexed, rgb or theme colour, "none" or no line,
    // the order of the edges), different when anything visible differs.
    std::string fillKey(pugi::xml_node fill, const ColorShown &shown = {}) const;
    std::string borderKey(pugi::xml_node border, const ColorShown &shown = {}) const;
    // The cell format like xf in everything but fill and border, which become the given elements (of any part, in
    // the style sheet's vocabulary): an existing cell format written the same way, else a new one, with a new fill
    // or border where the style sheet holds none written the same way.
    int cellFormatWithLook(int xf, pugi::xml_node fill, pugi::xml_node border);

    // Throws XlsxError when the workbook has no style sheet that new cell formats can be added to.
    void requireStyleSheet() const;
    bool dirty() const { return part_ && part_->dirty(); }
    void markClean();
    const XmlPart *part() const { return part_.get(); }

private:
    pugi::xml_node fillNode(int xf);
    pugi::xml_node borderNode(int xf);
    pugi::xml_node edgeNode(pugi::xml_node border, Edge edge) const;
    int fillFor(int baseFillId, std::optional<int> fill);
    int borderFor(int baseBorderId, const FormatChange &change);
    std::string colorKey(pugi::xml_node color, const ColorShown &shown) const;
    // How an element is written, as a comparable text (cached per fill, border and cell format; the cell format's
    // without its fill and border).
    const std::string &writtenFill(std::size_t id);
    const std::string &writtenBorder(std::size_t id);
    const std::string &writtenXfBesidesLook(std::size_t xf);
    void appendXf(pugi::xml_node node);

    const Package &package_;
    std::unique_ptr<XmlPart> part_;
    Palette palette_;
    std::map<int, std::u16string> numberFormats_;
    std::vector<pugi::xml_node> xfs_;
    std::vector<pugi::xml_node> fonts_;
    std::vector<pugi::xml_node> fills_;
    std::vector<pugi::xml_node> borders_;
    pugi::xml_node cellXfs_, fillsNode_, bordersNode_;
    std::vector<std::optional<std::u16string>> codeCache_;
    std::vector<int> interiorCache_; // per xf; INT_MIN until computed
    std::map<int, int> solidFills_;   // ColorIndex (or None) -> fill id
    std::map<std::pair<int, FormatChange>, int> newBorders_;
    std::map<std::pair<int, FormatChange>, int> newXfs_;
    std::vector<std::optional<std::string>> writtenFills_, writtenBorders_, writtenXfs_;
    std::map<std::tuple<int, std::string, std::string>, int> lookXfs_;
};

} // namespace veltrane::xlsx
