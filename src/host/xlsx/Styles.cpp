// The style sheet and the cell formats derived from it.
#include "Styles.h"

#include "NumberFormat.h"
#include "Package.h"
#include "Theme.h"
#include "Utf.h"
#include "XlsxError.h"

#include "host/Error.h"

#include <climits>
#include <cstdio>

namespace veltrane::xlsx {

namespace {

using host::xl::None;

constexpr int kAutomatic = -4105; // xlColorIndexAutomatic
constexpr int kDash = -4115, kDot = -4118, kDouble = -4119, kDashDot = 4, kDashDotDot = 5, kSlantDashDot = 13;

// The line style and weight constants that one border style attribute string stands for.
struct LineParts
{
    int lineStyle;
    int weight;
};

// A style that is not in the table, including "" and "none", gives {None, Thin}; callers test
// lineStyle == None to tell that there is no line.
LineParts decompose(const std::string &style)
{
    using namespace host::xl;
    static const std::map<std::string, LineParts> table = {
        {"hair", {Continuous, Hairline}},      {"thin", {Continuous, Thin}},
        {"medium", {Continuous, Medium}},      {"thick", {Continuous, Thick}},
        {"dashed", {kDash, Thin}},             {"mediumDashed", {kDash, Medium}},
        {"dotted", {kDot, Thin}},              {"dashDot", {kDashDot, Thin}},
        {"mediumDashDot", {kDashDot, Medium}}, {"dashDotDot", {kDashDotDot, Thin}},
        {"mediumDashDotDot", {kDashDotDot, Medium}}, {"slantDashDot", {kSlantDashDot, Medium}},
        {"double", {kDouble, Thick}},
    };
    auto found = table.find(style);
    return found == table.end() ? LineParts{None, Thin} : found->second;
}

// The inverse of decompose. A Medium or Thick weight picks the "medium" variant where one exists;
// dotted, slantDashDot and double ignore the weight. An unknown line style gives "", which means
// no line. The round trip is not exact: compose(kDash, Thick) gives "mediumDashed", which
// decomposes to {kDash, Medium}.
std::string compose(int lineStyle, int weight)
{
    using namespace host::xl;
    bool heavy = weight == Medium || weight == Thick;
    switch (lineStyle) {
    case Continuous:
        return weight == Hairline ? "hair" : weight == Medium ? "medium" : weight == Thick ? "thick" : "thin";
    case kDash:
        return heavy ? "mediumDashed" : "dashed";
    case kDot:
        return "dotted";
    case kDashDot:
        return heavy ? "mediumDashDot" : "dashDot";
    case kDashDotDot:
        return heavy ? "mediumDashDotDot" : "dashDotDot";
    case kSlantDashDot:
        return "slantDashDot";
    case kDouble:
        return "double";
    default:
        return "";
    }
}

// The accepted values are exactly None plus the line styles that compose maps to a string.
bool validLineStyle(int lineStyle)
{
    using namespace host::xl;
    return lineStyle == None || lineStyle == Continuous || lineStyle == kDash || lineStyle == kDot ||
           lineStyle == kDouble || lineStyle == kDashDot || lineStyle == kDashDotDot || lineStyle == kSlantDashDot;
}

bool validWeight(int weight)
{
    using namespace host::xl;
    return weight == Hairline || weight == Thin || weight == Medium || weight == Thick;
}

Error propertyError(const char *property, const char *object)
{
    return Error(errnum::ApplicationDefined,
                 std::string("Unable to set the ") + property + " property of the " + object + " class");
}

// Both diagonal edges share the single "diagonal" element; "start" and "end" are taken as left and
// right.
bool isEdgeName(std::string_view local, Edge edge)
{
    switch (edge) {
    case Edge::Left:
        return local == "left" || local == "start";
    case Edge::Right:
        return local == "right" || local == "end";
    case Edge::Top:
        return local == "top";
    case Edge::Bottom:
        return local == "bottom";
    case Edge::DiagonalDown:
    case Edge::DiagonalUp:
        return local == "diagonal";
    }
    return false;
}

// Position of a border child in the order the schema requires.
int edgeRank(std::string_view local)
{
    if (local == "left" || local == "start")
        return 0;
    if (local == "right" || local == "end")
        return 1;
    if (local == "top")
        return 2;
    if (local == "bottom")
        return 3;
    if (local == "diagonal")
        return 4;
    if (local == "vertical")
        return 5;
    if (local == "horizontal")
        return 6;
    // Unknown children rank last, so a newly inserted edge always goes before them.
    return 7;
}

// Both diagonals rank 4, which matches edgeRank("diagonal").
int rankOf(Edge edge)
{
    switch (edge) {
    case Edge::Left:
        return 0;
    case Edge::Right:
        return 1;
    case Edge::Top:
        return 2;
    case Edge::Bottom:
        return 3;
    default:
        return 4;
    }
}

const char *edgeElementName(Edge edge)
{
    switch (edge) {
    case Edge::Left:
        return "left";
    case Edge::Right:
        return "right";
    case Edge::Top:
        return "top";
    case Edge::Bottom:
        return "bottom";
    default:
        return "diagonal";
    }
}

// Overwrites an existing attribute instead of adding a duplicate.
void setAttribute(pugi::xml_node node, const char *name, const std::string &value)
{
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        attribute = node.append_attribute(name);
    attribute.set_value(value.c_str());
}

// Only an existing count is updated; a section without a count attribute is left without one.
void bumpCount(pugi::xml_node node, std::size_t count)
{
    if (pugi::xml_attribute attribute = node.attribute("count"))
        attribute.set_value(static_cast<unsigned long long>(count));
}

// Only "1" and "true" count; an absent attribute or any other value is false.
bool truthy(pugi::xml_attribute attribute)
{
    std::string_view value = attribute.value();
    return value == "1" || value == "true";
}

} // namespace

// Any other border index has no edge, so it gives nullopt.
std::optional<Edge> edgeOfBorderIndex(int borderIndex)
{
    switch (borderIndex) {
    case host::xl::DiagonalDown:
        return Edge::DiagonalDown;
    case host::xl::DiagonalUp:
        return Edge::DiagonalUp;
    case host::xl::EdgeLeft:
        return Edge::Left;
    case host::xl::EdgeTop:
        return Edge::Top;
    case host::xl::EdgeBottom:
        return Edge::Bottom;
    case host::xl::EdgeRight:
        return Edge::Right;
    default:
        return std::nullopt;
    }
}

// A change that sets neither a fill nor any edge would leave the cell format unchanged.
bool FormatChange::empty() const
{
    if (fill)
        return false;
    for (const auto &edge : edges)
        if (edge)
            return false;
    return true;
}

// The theme colours are loaded even without a style sheet. An empty partName leaves part_ null,
// which requireStyleSheet rejects before any write. Sections are matched by local name, so
// prefixed elements are found too.
Styles::Styles(const Package &package, const std::string &partName, const std::string &themePartName)
    : package_(package)
{
    if (!themePartName.empty())
        palette_.setThemeColors(readThemeColors(package, themePartName));
    if (partName.empty())
        return;
    part_ = std::make_unique<XmlPart>(package, partName);
    pugi::xml_node root = part_->root();
    for (pugi::xml_node section = root.first_child(); section; section = section.next_sibling()) {
        if (section.type() != pugi::node_element)
            continue;
        std::string_view local = localName(section.name());
        auto collect = [&](std::vector<pugi::xml_node> &into, std::string_view itemName) {
            for (pugi::xml_node item = section.first_child(); item; item = item.next_sibling())
                if (item.type() == pugi::node_element && localName(item.name()) == itemName)
                    into.push_back(item);
        };
        // A numFmt without an id is stored under -1; a later numFmt with the same id replaces the
        // earlier one.
        if (local == "numFmts") {
            for (pugi::xml_node item = section.first_child(); item; item = item.next_sibling())
                if (item.type() == pugi::node_element && localName(item.name()) == "numFmt")
                    numberFormats_[item.attribute("numFmtId").as_int(-1)] =
                        utf8ToUtf16(item.attribute("formatCode").value());
        } else if (local == "fonts") {
            collect(fonts_, "font");
        } else if (local == "fills") {
            // The section nodes are kept so that new fills, borders and xfs can be appended to
            // them later.
            fillsNode_ = section;
            collect(fills_, "fill");
        } else if (local == "borders") {
            bordersNode_ = section;
            collect(borders_, "border");
        } else if (local == "cellXfs") {
            cellXfs_ = section;
            collect(xfs_, "xf");
        } else if (local == "colors") {
            if (pugi::xml_node indexed = childByLocalName(section, "indexedColors"))
                palette_.setIndexedColors(indexed);
        }
    }
    // codeCache_ starts with empty entries. interiorCache_ uses INT_MIN to mean "not computed
    // yet", because None and colour indexes are real results.
    codeCache_.resize(xfs_.size());
    interiorCache_.assign(xfs_.size(), INT_MIN);
}

// An out-of-range xf gives "General". A custom numFmt takes precedence over the builtin code for
// the same id, and an empty code also falls back to "General". The returned reference points into
// codeCache_, which appendXf grows.
const std::u16string &Styles::formatCode(int xf)
{
    static const std::u16string general = u"General";
    if (xf < 0 || static_cast<std::size_t>(xf) >= xfs_.size())
        return general;
    auto &cached = codeCache_[static_cast<std::size_t>(xf)];
    if (!cached) {
        int id = xfs_[static_cast<std::size_t>(xf)].attribute("numFmtId").as_int(0);
        auto custom = numberFormats_.find(id);
        std::u16string code = custom != numberFormats_.end() ? custom->second : builtinFormatCode(id);
        cached = code.empty() ? general : code;
    }
    return *cached;
}

pugi::xml_node Styles::fillNode(int xf)
{
    if (xf < 0 || static_cast<std::size_t>(xf) >= xfs_.size())
        return {};
    // A missing fillId means fill 0; an id outside the fill list gives a null node.
    long long id = xfs_[static_cast<std::size_t>(xf)].attribute("fillId").as_llong(0);
    return id >= 0 && id < static_cast<long long>(fills_.size()) ? fills_[static_cast<std::size_t>(id)] : pugi::xml_node();
}

pugi::xml_node Styles::borderNode(int xf)
{
    if (xf < 0 || static_cast<std::size_t>(xf) >= xfs_.size())
        return {};
    long long id = xfs_[static_cast<std::size_t>(xf)].attribute("borderId").as_llong(0);
    return id >= 0 && id < static_cast<long long>(borders_.size()) ? borders_[static_cast<std::size_t>(id)]
                                                                  : pugi::xml_node();
}

// A pending fill in the change wins and is never cached. Otherwise a solid pattern uses fgColor,
// any other pattern uses bgColor, and a gradient uses the colour of its first stop; with no fill,
// or a "none" pattern, the result is None. Results are cached per xf.
int Styles::interiorColorIndex(int xf, const FormatChange *change)
{
    if (change && change->fill)
        return *change->fill;
    bool cacheable = xf >= 0 && static_cast<std::size_t>(xf) < interiorCache_.size();
    if (cacheable && interiorCache_[static_cast<std::size_t>(xf)] != INT_MIN)
        return interiorCache_[static_cast<std::size_t>(xf)];
    int result = None;
    pugi::xml_node fill = fillNode(xf);
    if (pugi::xml_node pattern = childByLocalName(fill, "patternFill")) {
        std::string_view type = pattern.attribute("patternType").value();
        if (type == "solid")
            result = palette_.colorIndexOf(childByLocalName(pattern, "fgColor")).value_or(1);
        else if (!type.empty() && type != "none")
            result = palette_.colorIndexOf(childByLocalName(pattern, "bgColor")).value_or(2);
    } else if (pugi::xml_node gradient = childByLocalName(fill, "gradientFill")) {
        pugi::xml_node stop = childByLocalName(gradient, "stop");
        result = palette_.colorIndexOf(childByLocalName(stop, "color")).value_or(2);
    }
    if (cacheable)
        interiorCache_[static_cast<std::size_t>(xf)] = result;
    return result;
}

// This mirrors interiorColorIndex but gives RGB and is not cached. A pending None fill means no
// colour; unresolvable colours default to black for solid fills and white otherwise.
std::optional<std::uint32_t> Styles::fillRgb(int xf, const FormatChange *change)
{
    if (change && change->fill) {
        if (*change->fill == None)
            return std::nullopt;
        return palette_.colorIndexRgb(*change->fill);
    }
    pugi::xml_node fill = fillNode(xf);
    if (pugi::xml_node pattern = childByLocalName(fill, "patternFill")) {
        std::string_view type = pattern.attribute("patternType").value();
        if (type == "solid")
            return palette_.resolve(childByLocalName(pattern, "fgColor")).value_or(0x000000);
        if (!type.empty() && type != "none")
            return palette_.resolve(childByLocalName(pattern, "bgColor")).value_or(0xFFFFFF);
        return std::nullopt;
    }
    if (pugi::xml_node gradient = childByLocalName(fill, "gradientFill"))
        return palette_.resolve(childByLocalName(childByLocalName(gradient, "stop"), "color")).value_or(0xFFFFFF);
    return std::nullopt;
}

std::optional<std::uint32_t> Styles::fontRgb(int xf) const
{
    if (xf < 0 || static_cast<std::size_t>(xf) >= xfs_.size())
        return std::nullopt;
    const long long id = xfs_[static_cast<std::size_t>(xf)].attribute("fontId").as_llong(0);
    if (id < 0 || id >= static_cast<long long>(fonts_.size()))
        return std::nullopt;
    const pugi::xml_node color = childByLocalName(fonts_[static_cast<std::size_t>(id)], "color");
    // Indexed colour 64 is reported as no colour.
    if (color.attribute("indexed").as_int(-1) == 64)
        return std::nullopt; // the system's text colour: automatic
    return palette_.resolve(color);
}

// Returns the first matching child; for either diagonal this is the shared "diagonal" element.
pugi::xml_node Styles::edgeNode(pugi::xml_node border, Edge edge) const
{
    for (pugi::xml_node child = border.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && isEdgeName(localName(child.name()), edge))
            return child;
    return {};
}

// A pending edge in the change wins. A diagonal counts only while its diagonalDown or diagonalUp
// flag is set. A "none" style is turned into "" so that an empty style always means no line. An
// edge read from the sheet never carries a colorIndex.
EdgeState Styles::edge(int xf, const FormatChange *change, Edge which)
{
    if (change && change->edges[static_cast<std::size_t>(which)])
        return *change->edges[static_cast<std::size_t>(which)];
    EdgeState state;
    pugi::xml_node border = borderNode(xf);
    if (!border)
        return state;
    if (which == Edge::DiagonalDown && !truthy(border.attribute("diagonalDown")))
        return state;
    if (which == Edge::DiagonalUp && !truthy(border.attribute("diagonalUp")))
        return state;
    std::string style = edgeNode(border, which).attribute("style").value();
    state.style = style == "none" ? "" : style;
    return state;
}

host::BorderLook Styles::borderLook(int xf, const FormatChange *change, Edge which)
{
    host::BorderLook look;
    EdgeState state = edge(xf, change, which);
    if (state.style.empty())
        return look;
    look.visible = true;
    look.weight = decompose(state.style).weight;
    if (state.colorIndex)
        look.rgb = *state.colorIndex > 0 ? palette_.colorIndexRgb(*state.colorIndex) : 0x000000;
    else
        look.rgb = palette_.resolve(childByLocalName(edgeNode(borderNode(xf), which), "color")).value_or(0x000000);
    return look;
}

// Only records the wish in the change; nothing is written until cellFormatFor runs. Automatic is
// treated as None, and other values must lie in 1..56.
void Styles::setInterior(FormatChange &change, int colorIndex)
{
    if (colorIndex == kAutomatic)
        colorIndex = None;
    if (colorIndex != None && (colorIndex < 1 || colorIndex > 56))
        throw propertyError("ColorIndex", "Interior");
    change.fill = colorIndex;
}

void Styles::setLineStyle(FormatChange &change, int xf, Edge which, int lineStyle)
{
    if (!validLineStyle(lineStyle))
        throw propertyError("LineStyle", "Border");
    EdgeState state = edge(xf, &change, which);
    LineParts parts = decompose(state.style);
    // The current weight is kept when there is already a line, and Thin is used otherwise; None
    // clears the line. Any pending colour is kept because the state comes from edge(). For
    // example, "medium" plus kDash gives "mediumDashed".
    state.style = lineStyle == None ? "" : compose(lineStyle, parts.lineStyle == None ? host::xl::Thin : parts.weight);
    change.edges[static_cast<std::size_t>(which)] = state;
}

void Styles::setWeight(FormatChange &change, int xf, Edge which, int weight)
{
    if (!validWeight(weight))
        throw propertyError("Weight", "Border");
    EdgeState state = edge(xf, &change, which);
    LineParts parts = decompose(state.style);
    // The current line style is kept, or Continuous is used when there is none, so setting Thick
    // on an edge with no line gives "thick".
    state.style = compose(parts.lineStyle == None ? host::xl::Continuous : parts.lineStyle, weight);
    change.edges[static_cast<std::size_t>(which)] = state;
}

void Styles::setBorderColor(FormatChange &change, int xf, Edge which, int colorIndex)
{
    // Automatic and None are stored as 0, which borderFor writes as an automatic colour.
    if (colorIndex == kAutomatic || colorIndex == None)
        colorIndex = 0;
    else if (colorIndex < 1 || colorIndex > 56)
        throw propertyError("ColorIndex", "Border");
    EdgeState state = edge(xf, &change, which);
    if (state.style.empty() && colorIndex != 0)
        state.style = "thin"; // a colour on an edge without a line draws a thin continuous one
    state.colorIndex = colorIndex;
    change.edges[static_cast<std::size_t>(which)] = state;
}

void Styles::requireStyleSheet() const
{
    // Writing needs the part and all three sections, since new fills, borders and xfs are appended
    // to them.
    if (!part_ || !cellXfs_ || !fillsNode_ || !bordersNode_)
        throw XlsxError(XlsxErrorKind::BrokenPart, package_.path(), part_ ? part_->name() : std::string("xl/styles.xml"),
                        "the workbook has no complete style sheet (cell formats, fills and borders), so cell "
                        "formatting cannot be written");
}

void Styles::markClean()
{
    if (part_)
        part_->markClean();
}

// With no fill requested, the base fill id is kept. Results are cached per requested value, so
// each value adds at most one fill. None reuses the first existing "none" pattern fill that has no
// gradient; otherwise a new fill is appended.
int Styles::fillFor(int baseFillId, std::optional<int> fill)
{
    if (!fill)
        return baseFillId;
    auto cached = solidFills_.find(*fill);
    if (cached != solidFills_.end())
        return cached->second;
    int id = -1;
    if (*fill == None) {
        for (std::size_t i = 0; i < fills_.size() && id < 0; ++i) {
            pugi::xml_node pattern = childByLocalName(fills_[i], "patternFill");
            if (pattern && std::string_view(pattern.attribute("patternType").value()) == "none" &&
                !childByLocalName(fills_[i], "gradientFill"))
                id = static_cast<int>(i);
        }
    }
    if (id < 0) {
        pugi::xml_node node = fillsNode_.append_child(part_->qualified("fill").c_str());
        pugi::xml_node pattern = node.append_child(part_->qualified("patternFill").c_str());
        if (*fill == None) {
            pattern.append_attribute("patternType").set_value("none");
        } else {
            pattern.append_attribute("patternType").set_value("solid");
            // A colour index k is stored as indexed k + 7, so ColorIndex 3 is written as indexed
            // 10.
            pattern.append_child(part_->qualified("fgColor").c_str()).append_attribute("indexed").set_value(*fill + 7);
            pattern.append_child(part_->qualified("bgColor").c_str()).append_attribute("indexed").set_value(64);
        }
        fills_.push_back(node);
        bumpCount(fillsNode_, fills_.size());
        id = static_cast<int>(fills_.size() - 1);
    }
    solidFills_[*fill] = id;
    return id;
}

// Only the edge part of the change matters here, so a change with a fill alone keeps the base
// border. Each new (base, edges) pair appends one border, copied from the base or built with the
// five edge elements in schema order; repeats come from newBorders_.
int Styles::borderFor(int baseBorderId, const FormatChange &change)
{
    FormatChange edgesOnly = change;
    edgesOnly.fill.reset();
    if (edgesOnly.empty())
        return baseBorderId;
    auto key = std::make_pair(baseBorderId, edgesOnly);
    auto cached = newBorders_.find(key);
    if (cached != newBorders_.end())
        return cached->second;

    pugi::xml_node border;
    if (baseBorderId >= 0 && static_cast<std::size_t>(baseBorderId) < borders_.size()) {
        border = bordersNode_.append_copy(borders_[static_cast<std::size_t>(baseBorderId)]);
    } else {
        border = bordersNode_.append_child(part_->qualified("border").c_str());
        for (const char *name : {"left", "right", "top", "bottom", "diagonal"})
            border.append_child(part_->qualified(name).c_str());
    }

    // Does nothing when the edge carries no pending colour. Otherwise it replaces every existing
    // colour child: indexed k + 7 for k > 0, and auto="1" for 0.
    auto colorElement = [this](pugi::xml_node edgeElement, const EdgeState &state) {
        if (!state.colorIndex)
            return;
        while (pugi::xml_node color = childByLocalName(edgeElement, "color"))
            edgeElement.remove_child(color);
        pugi::xml_node color = edgeElement.append_child(part_->qualified("color").c_str());
        if (*state.colorIndex > 0)
            color.append_attribute("indexed").set_value(*state.colorIndex + 7);
        else
            color.append_attribute("auto").set_value("1");
    };
    // A missing edge element is inserted before the first child of a higher rank, so the schema
    // order holds. For example, adding top (rank 2) to a border holding left and bottom lands
    // before bottom (rank 3).
    auto edgeElementOf = [&](Edge which) {
        if (pugi::xml_node existing = edgeNode(border, which))
            return existing;
        for (pugi::xml_node child = border.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && edgeRank(localName(child.name())) > rankOf(which))
                return border.insert_child_before(part_->qualified(edgeElementName(which)).c_str(), child);
        return border.append_child(part_->qualified(edgeElementName(which)).c_str());
    };

    for (Edge which : {Edge::Left, Edge::Right, Edge::Top, Edge::Bottom}) {
        const auto &state = change.edges[static_cast<std::size_t>(which)];
        if (!state)
            continue;
        pugi::xml_node element = edgeElementOf(which);
        // A cleared edge keeps its empty element; only the style and the children are removed.
        if (state->style.empty()) {
            element.remove_attribute("style");
            while (element.first_child())
                element.remove_child(element.first_child());
            continue;
        }
        setAttribute(element, "style", state->style);
        colorElement(element, *state);
    }

    const auto &down = change.edges[static_cast<std::size_t>(Edge::DiagonalDown)];
    const auto &up = change.edges[static_cast<std::size_t>(Edge::DiagonalUp)];
    // Both diagonals share one element, so each direction's effective style, either from the
    // change or from the base's flag and element, sets its own flag.
    if (down || up) {
        pugi::xml_node base = baseBorderId >= 0 && static_cast<std::size_t>(baseBorderId) < borders_.size()
                                  ? borders_[static_cast<std::size_t>(baseBorderId)]
                                  : pugi::xml_node();
        auto effective = [&](Edge which, const std::optional<EdgeState> &changed) {
            if (changed)
                return changed->style;
            const char *flag = which == Edge::DiagonalDown ? "diagonalDown" : "diagonalUp";
            if (!base || !truthy(base.attribute(flag)))
                return std::string();
            std::string style = edgeNode(base, which).attribute("style").value();
            return style == "none" ? std::string() : style;
        };
        std::string downStyle = effective(Edge::DiagonalDown, down);
        std::string upStyle = effective(Edge::DiagonalUp, up);
        auto setFlag = [&](const char *flag, bool on) {
            if (on)
                setAttribute(border, flag, "1");
            else
                border.remove_attribute(flag);
        };
        setFlag("diagonalUp", !upStyle.empty());
        setFlag("diagonalDown", !downStyle.empty());
        pugi::xml_node element = edgeNode(border, Edge::DiagonalDown);
        if (downStyle.empty() && upStyle.empty()) {
            if (element) {
                element.remove_attribute("style");
                while (element.first_child())
                    element.remove_child(element.first_child());
            }
        } else {
            element = edgeElementOf(Edge::DiagonalDown);
            // The down style wins when it is set and non-empty. If the only changed direction was
            // cleared, leading is empty and the element keeps the style copied from the base.
            const auto &leading = (down && !down->style.empty()) ? down : up;
            if (leading) {
                setAttribute(element, "style", leading->style);
                colorElement(element, *leading);
            }
        }
    }

    // The new border joins borders_ so that later ids and written forms cover it.
    borders_.push_back(border);
    bumpCount(bordersNode_, borders_.size());
    int id = static_cast<int>(borders_.size() - 1);
    newBorders_[key] = id;
    return id;
}

// Only the low 24 bits are kept, so colours that differ only in the top byte compare equal.
std::optional<std::uint32_t> Styles::colorShown(pugi::xml_node color) const
{
    // No colour, an automatic one and the system's text colour all draw the same.
    if (!color || truthy(color.attribute("auto")) || color.attribute("indexed").as_int(0) == 64)
        return std::nullopt;
    const std::optional<std::uint32_t> rgb = palette_.resolve(color);
    if (rgb)
        return *rgb & 0xFFFFFF;
    return std::nullopt;
}

// Gives "auto", or six uppercase hex digits such as "1F4E79"; a caller-supplied shown function
// replaces colorShown.
std::string Styles::colorKey(pugi::xml_node color, const ColorShown &shown) const
{
    const std::optional<std::uint32_t> rgb = shown ? shown(color) : colorShown(color);
    if (!rgb)
        return "auto";
    char text[8];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(*rgb & 0xFFFFFF));
    return text;
}

// A key that compares fills by their look. An absent, empty or "none" pattern gives "none"; a
// solid red fill gives "solid FF0000". A gradient lists its unprefixed attributes and then each
// stop as "position:colour".
std::string Styles::fillKey(pugi::xml_node fill, const ColorShown &shown) const
{
    if (pugi::xml_node pattern = childByLocalName(fill, "patternFill")) {
        std::string type = pattern.attribute("patternType").value();
        if (type.empty() || type == "none")
            return "none";
        std::string key = type + ' ' + colorKey(childByLocalName(pattern, "fgColor"), shown);
        if (type != "solid") // only a pattern shows its background colour
            key += ' ' + colorKey(childByLocalName(pattern, "bgColor"), shown);
        return key;
    }
    if (pugi::xml_node gradient = childByLocalName(fill, "gradientFill")) {
        std::string key = "gradient";
        for (pugi::xml_attribute attribute = gradient.first_attribute(); attribute; attribute = attribute.next_attribute())
            if (std::string_view(attribute.name()).find(':') == std::string_view::npos)
                key += std::string(" ") + attribute.name() + "=" + attribute.value();
        for (pugi::xml_node stop = gradient.first_child(); stop; stop = stop.next_sibling())
            if (stop.type() == pugi::node_element)
                key += std::string(" ") + stop.attribute("position").value() + ":" +
                       colorKey(childByLocalName(stop, "color"), shown);
        return key;
    }
    return "none";
}

// The four sides each give "-" or "style colour" followed by ';', so a left edge of "thin" with no
// colour gives "thin auto;-;-;-;". The diagonal is added only when it has a line and a direction
// flag.
std::string Styles::borderKey(pugi::xml_node border, const ColorShown &shown) const
{
    auto line = [&](pugi::xml_node edgeElement) {
        std::string style = edgeElement.attribute("style").value();
        if (style.empty() || style == "none")
            return std::string("-");
        return style + ' ' + colorKey(childByLocalName(edgeElement, "color"), shown);
    };
    std::string key;
    for (Edge which : {Edge::Left, Edge::Right, Edge::Top, Edge::Bottom})
        key += line(edgeNode(border, which)) + ';';
    const std::string diagonal = line(edgeNode(border, Edge::DiagonalDown));
    const bool up = truthy(border.attribute("diagonalUp")), down = truthy(border.attribute("diagonalDown"));
    if (diagonal != "-" && (up || down))
        key += std::string(up ? "up " : "") + (down ? "down " : "") + diagonal;
    return key;
}

const std::string &Styles::writtenFill(std::size_t id)
{
    // The resize keeps computed entries and extends the cache over appended fills; id must be
    // below fills_.size().
    writtenFills_.resize(fills_.size());
    if (!writtenFills_[id])
        writtenFills_[id] = writtenForm(fills_[id]);
    return *writtenFills_[id];
}

const std::string &Styles::writtenBorder(std::size_t id)
{
    writtenBorders_.resize(borders_.size());
    if (!writtenBorders_[id])
        writtenBorders_[id] = writtenForm(borders_[id]);
    return *writtenBorders_[id];
}

const std::string &Styles::writtenXfBesidesLook(std::size_t xf)
{
    writtenXfs_.resize(xfs_.size());
    if (!writtenXfs_[xf])
        writtenXfs_[xf] = writtenForm(xfs_[xf], {"fillId", "borderId", "applyFill", "applyBorder"});
    return *writtenXfs_[xf];
}

// Keeps both per-xf caches the same length as xfs_ and marks the part for saving.
void Styles::appendXf(pugi::xml_node node)
{
    xfs_.push_back(node);
    codeCache_.emplace_back();
    interiorCache_.push_back(INT_MIN);
    bumpCount(cellXfs_, xfs_.size());
    part_->markDirty();
}

// The key uses the written forms of the wanted fill and border. The xf itself is returned when its
// look already matches. Failing that, the first xf that matches both outside its look and in its
// look is used. Otherwise fills and borders are reused by written form or appended, and the xf is
// copied with new ids and apply flags.
int Styles::cellFormatWithLook(int xf, pugi::xml_node fill, pugi::xml_node border)
{
    requireStyleSheet();
    xf = checkedXf(xf);
    const std::string fillWritten = writtenForm(fill), borderWritten = writtenForm(border);
    auto key = std::make_tuple(xf, fillWritten, borderWritten);
    if (auto cached = lookXfs_.find(key); cached != lookXfs_.end())
        return cached->second;

    auto idOf = [](pugi::xml_node node, const char *name, std::size_t count) -> std::optional<std::size_t> {
        // A missing attribute means id 0; an out-of-range id gives nullopt, whose written form ""
        // matches nothing real.
        const long long id = node.attribute(name).as_llong(0);
        if (id < 0 || id >= static_cast<long long>(count))
            return std::nullopt;
        return static_cast<std::size_t>(id);
    };
    auto writtenFillOf = [&](std::size_t candidate) {
        auto id = idOf(xfs_[candidate], "fillId", fills_.size());
        return id ? writtenFill(*id) : std::string();
    };
    auto writtenBorderOf = [&](std::size_t candidate) {
        auto id = idOf(xfs_[candidate], "borderId", borders_.size());
        return id ? writtenBorder(*id) : std::string();
    };

    int found = -1;
    if (xfs_.empty()) {
        // Nothing to match: a new cell format is made below.
    } else if (writtenFillOf(static_cast<std::size_t>(xf)) == fillWritten &&
               writtenBorderOf(static_cast<std::size_t>(xf)) == borderWritten) {
        found = xf;
    } else {
        const std::string besides = writtenXfBesidesLook(static_cast<std::size_t>(xf));
        // Candidates are tried in index order, so the lowest matching xf wins.
        for (std::size_t candidate = 0; candidate < xfs_.size() && found < 0; ++candidate)
            if (writtenXfBesidesLook(candidate) == besides && writtenFillOf(candidate) == fillWritten &&
                writtenBorderOf(candidate) == borderWritten)
                found = static_cast<int>(candidate);
    }
    if (found < 0) {
        auto idWrittenAs = [&](std::vector<pugi::xml_node> &items, pugi::xml_node section, pugi::xml_node wanted,
                               const std::string &written, bool fills) {
            // A null wanted node maps to id 0 without being compared.
            if (!wanted)
                return std::size_t{0};
            for (std::size_t id = 0; id < items.size(); ++id)
                if ((fills ? writtenFill(id) : writtenBorder(id)) == written)
                    return id;
            // The copy is appended with this part's prefix and then counted.
            items.push_back(appendCopyAs(section, wanted, part_->prefix()));
            bumpCount(section, items.size());
            return items.size() - 1;
        };
        const std::size_t fillId = idWrittenAs(fills_, fillsNode_, fill, fillWritten, true);
        const std::size_t borderId = idWrittenAs(borders_, bordersNode_, border, borderWritten, false);
        // Copying keeps the number format, font and every other attribute of the original xf.
        pugi::xml_node node = xfs_.empty() ? cellXfs_.append_child(part_->qualified("xf").c_str())
                                           : cellXfs_.append_copy(xfs_[static_cast<std::size_t>(xf)]);
        setAttribute(node, "fillId", std::to_string(fillId));
        setAttribute(node, "borderId", std::to_string(borderId));
        setAttribute(node, "applyFill", "1");
        setAttribute(node, "applyBorder", "1");
        appendXf(node);
        found = static_cast<int>(xfs_.size() - 1);
    }
    lookXfs_[key] = found;
    return found;
}

int Styles::cellFormatFor(int xf, const FormatChange &change)
{
    // An empty change returns the same xf without touching the sheet. The completeness check runs
    // after the cache lookup, so only the first build of each (xf, change) pair can throw.
    if (change.empty())
        return xf;
    auto key = std::make_pair(xf, change);
    auto cached = newXfs_.find(key);
    if (cached != newXfs_.end())
        return cached->second;
    requireStyleSheet();

    pugi::xml_node base = xf >= 0 && static_cast<std::size_t>(xf) < xfs_.size() ? xfs_[static_cast<std::size_t>(xf)]
                                                                               : pugi::xml_node();
    pugi::xml_node node;
    if (base) {
        node = cellXfs_.append_copy(base);
    } else {
        node = cellXfs_.append_child(part_->qualified("xf").c_str());
        // An out-of-range xf starts from a new one with the five ids set to 0.
        for (const char *name : {"numFmtId", "fontId", "fillId", "borderId", "xfId"})
            node.append_attribute(name).set_value(0);
    }
    // A missing fillId or borderId counts as 0.
    int baseFill = base ? base.attribute("fillId").as_int(0) : 0;
    int baseBorder = base ? base.attribute("borderId").as_int(0) : 0;
    if (change.fill) {
        setAttribute(node, "fillId", std::to_string(fillFor(baseFill, change.fill)));
        setAttribute(node, "applyFill", "1");
    }
    int border = borderFor(baseBorder, change);
    // borderFor returns the base id only when the change has no edges; then neither the borderId
    // nor applyBorder is touched.
    if (border != baseBorder) {
        setAttribute(node, "borderId", std::to_string(border));
        setAttribute(node, "applyBorder", "1");
    }
    appendXf(node);
    int id = static_cast<int>(xfs_.size() - 1);
    newXfs_[key] = id;
    return id;
}

} // namespace veltrane::xlsx
