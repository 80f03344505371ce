// The theme's colour scheme.
#include "Theme.h"

#include "Palette.h"
#include "XmlPart.h"

#include <cstdlib>

namespace veltrane::xlsx {

// Starts from the default theme's colours, so a missing scheme or entry keeps the default for that
// slot, and overwrites a slot only when its entry gives a usable colour.
std::array<std::uint32_t, 12> readThemeColors(const Package &package, const std::string &partName)
{
    std::array<std::uint32_t, 12> colors = Palette::defaultThemeColors();
    XmlPart part(package, partName);
    pugi::xml_node scheme = childByLocalName(childByLocalName(part.root(), "themeElements"), "clrScheme");
    // Each scheme element is looked up by name, so the order of the elements in the part does not
    // matter; the number is its index in the returned array.
    static const std::pair<const char *, int> slots[] = {
        {"lt1", 0},     {"dk1", 1},     {"lt2", 2},      {"dk2", 3},      {"accent1", 4},  {"accent2", 5},
        {"accent3", 6}, {"accent4", 7}, {"accent5", 8},  {"accent6", 9},  {"hlink", 10},   {"folHlink", 11},
    };
    for (const auto &[name, slot] : slots) {
        pugi::xml_node entry = childByLocalName(scheme, name);
        if (!entry)
            continue;
        const char *value = nullptr;
        // An sRGB value is taken first; a system colour falls back to its lastClr, the RGB it last
        // resolved to.
        if (pugi::xml_node srgb = childByLocalName(entry, "srgbClr"))
            value = srgb.attribute("val").value();
        else if (pugi::xml_node system = childByLocalName(entry, "sysClr"))
            value = system.attribute("lastClr").value();
        // Only exactly six characters, all consumed as hex, replace the default: "1F497D" does,
        // "1F49G7" does not.
        if (value && std::string_view(value).size() == 6) {
            char *end = nullptr;
            unsigned long rgb = std::strtoul(value, &end, 16);
            if (end && *end == '\0')
                colors[static_cast<std::size_t>(slot)] = static_cast<std::uint32_t>(rgb);
        }
    }
    return colors;
}

} // namespace veltrane::xlsx
