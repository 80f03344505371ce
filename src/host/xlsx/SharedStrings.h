// The shared string table: the texts that cells of type "s" point to by index.
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::xlsx {

class Package;

class SharedStrings
{
public:
    SharedStrings() = default;
    // Reads the part; rich text runs are joined, phonetic runs left out.
    SharedStrings(const Package &package, const std::string &partName);

    std::size_t size() const { return starts_.size() - 1; }
    // Nothing for an index out of range.
    std::optional<std::u16string_view> at(std::size_t index) const
    {
        if (index >= size())
            return std::nullopt;
        return std::u16string_view(units_).substr(starts_[index], starts_[index + 1] - starts_[index]);
    }

private:
    // The texts one after another (a million short texts as strings of their own would cost several times more).
    std::u16string units_;
    std::vector<std::size_t> starts_{0}; // text k is units_[starts_[k], starts_[k + 1])
};

// The text of a string item (<si> or an inline <is>): its <t>, or the <t> of its runs, without phonetic runs.
std::u16string stringItemText(pugi::xml_node item);

} // namespace veltrane::xlsx
