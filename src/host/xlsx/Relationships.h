// The relationships of a package part (_rels/*.rels): which part plays which role, found by relationship type, never
// by a fixed part name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrane::xlsx {

class Package;

struct Relationship
{
    std::string id;
    std::string type;   // the full type URI
    std::string target; // resolved to a package part name without a leading slash; empty for external targets
    bool external = false;
};

class Relationships
{
public:
    // The relationships of sourcePart ("" for the package itself); none when the part has no relationships part.
    Relationships(const Package &package, const std::string &sourcePart);

    static std::string partNameFor(const std::string &sourcePart); // "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"

    // Types are matched on their last segment ("officeDocument", "worksheet"), which is the same in the
    // transitional and the strict vocabularies.
    const Relationship *firstOfType(std::string_view typeSuffix) const;
    const Relationship *byId(std::string_view id) const;
    const std::vector<Relationship> &all() const { return relationships_; }

private:
    std::vector<Relationship> relationships_;
};

// Resolves a relationship target against the folder of its source part ("../media/a.png" and "/xl/b.xml" forms).
std::string resolvePartName(const std::string &sourcePart, std::string_view target);

} // namespace veltrane::xlsx
