// The shared string table: the texts that cells of type "s" point to by index.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace veltrane::xlsx {

class Package;

class SharedStrings
{
public:
    SharedStrings() = default;
    // Reads the part; rich text runs are joined, phonetic runs left out.
    SharedStrings(const Package &package, const std::string &partName);

    std::size_t size() const { return strings_.size(); }
    // Nullptr for an index out of range.
    const std::u16string *at(std::size_t index) const { return index < strings_.size() ? &strings_[index] : nullptr; }

private:
    std::vector<std::u16string> strings_;
};

// The text of a string item (<si> or an inline <is>): its <t>, or the <t> of its runs, without phonetic runs.
std::u16string stringItemText(pugi::xml_node item);

} // namespace veltrane::xlsx
