// Relationship parts.
#include "Relationships.h"

#include "Package.h"
#include "XmlPart.h"

namespace veltrane::xlsx {

namespace {

// Matches only a whole last segment: the suffix must be preceded by a '/', and a type no longer
// than the suffix is rejected, so ".../relationships/worksheet" matches "worksheet" but
// ".../relationships/chartsheet" does not match "sheet".
bool typeEndsWith(std::string_view type, std::string_view suffix)
{
    if (type.size() <= suffix.size())
        return false;
    return type.substr(type.size() - suffix.size()) == suffix && type[type.size() - suffix.size() - 1] == '/';
}

// A '%' followed by two hex digits of either case becomes that one byte; a '%' without two valid
// hex digits after it is copied as is.
std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1));
        };
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            // Skips the two hex digits just consumed.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

// Decoding comes before splitting, so an encoded slash also splits segments. A relative target
// starts from the source part's folder segments, and an absolute one starts from the root. ".."
// drops a segment but never goes above the root, and "." and empty segments are skipped. For
// example, "xl/worksheets/sheet1.xml" with "../media/a.png" gives [xl, worksheets], then [xl],
// then "xl/media/a.png".
std::string resolvePartName(const std::string &sourcePart, std::string_view target)
{
    std::string decoded = percentDecoded(target);
    std::vector<std::string> segments;
    if (decoded.empty() || decoded.front() != '/') {
        // The folder is everything before the last slash; a part with no slash, or the package
        // itself (""), lives at the root.
        std::string folder = sourcePart.substr(0, sourcePart.find_last_of('/') == std::string::npos
                                                      ? 0
                                                      : sourcePart.find_last_of('/'));
        std::size_t start = 0;
        while (start < folder.size()) {
            auto end = folder.find('/', start);
            if (end == std::string::npos)
                end = folder.size();
            if (end > start)
                segments.push_back(folder.substr(start, end - start));
            start = end + 1;
        }
    }
    std::size_t start = 0;
    // The `<=` lets the text after the last slash, or an empty target, be handled as a final
    // segment.
    while (start <= decoded.size()) {
        auto end = decoded.find('/', start);
        if (end == std::string::npos)
            end = decoded.size();
        std::string segment = decoded.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string name;
    for (const auto &segment : segments) {
        if (!name.empty())
            name += '/';
        name += segment;
    }
    return name;
}

// Two more cases: "" gives "_rels/.rels" and "book.xml" gives "_rels/book.xml.rels".
std::string Relationships::partNameFor(const std::string &sourcePart)
{
    if (sourcePart.empty())
        return "_rels/.rels";
    auto slash = sourcePart.find_last_of('/');
    if (slash == std::string::npos)
        return "_rels/" + sourcePart + ".rels";
    return sourcePart.substr(0, slash) + "/_rels/" + sourcePart.substr(slash + 1) + ".rels";
}

Relationships::Relationships(const Package &package, const std::string &sourcePart)
{
    std::string name = partNameFor(sourcePart);
    if (!package.has(name))
        return;
    XmlPart part(package, name);
    for (pugi::xml_node node = part.root().first_child(); node; node = node.next_sibling()) {
        // Non-element nodes and other elements are skipped; the list keeps document order, which
        // firstOfType relies on.
        if (node.type() != pugi::node_element || localName(node.name()) != "Relationship")
            continue;
        Relationship relationship;
        relationship.id = node.attribute("Id").value();
        relationship.type = node.attribute("Type").value();
        // Only the exact value "External" counts; an absent or other TargetMode is internal, and
        // an external target is never resolved, so it stays empty.
        relationship.external = std::string_view(node.attribute("TargetMode").value()) == "External";
        if (!relationship.external)
            relationship.target = resolvePartName(sourcePart, node.attribute("Target").value());
        relationships_.push_back(std::move(relationship));
    }
}

// External relationships are passed over; the first match in document order wins.
const Relationship *Relationships::firstOfType(std::string_view typeSuffix) const
{
    for (const auto &relationship : relationships_)
        if (!relationship.external && typeEndsWith(relationship.type, typeSuffix))
            return &relationship;
    return nullptr;
}

// Unlike firstOfType, this also returns external relationships; with duplicate ids the first one
// wins.
const Relationship *Relationships::byId(std::string_view id) const
{
    for (const auto &relationship : relationships_)
        if (relationship.id == id)
            return &relationship;
    return nullptr;
}

} // namespace veltrane::xlsx
