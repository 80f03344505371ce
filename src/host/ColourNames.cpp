// Standard palette colour names.
#include "ColourNames.h"

#include <array>

namespace veltrane::host {

std::string colorIndexName(int colorIndex)
{
    // The names are in ColorIndex order from 1. Several names repeat at two indexes (Dark Blue,
    // Pink, Yellow and others), so a name does not identify one index.
    static constexpr std::array<const char *, 56> kNames = {
        "Black",       "White",           "Red",          "Bright Green", "Blue",        "Yellow",
        "Pink",        "Turquoise",       "Dark Red",     "Green",        "Dark Blue",   "Dark Yellow",
        "Violet",      "Teal",            "Gray-25%",     "Gray-50%",     "Periwinkle",  "Plum",
        "Ivory",       "Light Turquoise", "Dark Purple",  "Coral",        "Ocean Blue",  "Ice Blue",
        "Dark Blue",   "Pink",            "Yellow",       "Turquoise",    "Violet",      "Dark Red",
        "Teal",        "Blue",            "Sky Blue",     "Light Turquoise", "Light Green", "Light Yellow",
        "Pale Blue",   "Rose",            "Lavender",     "Tan",          "Light Blue",  "Aqua",
        "Lime",        "Gold",            "Light Orange", "Orange",       "Blue-Gray",   "Gray-40%",
        "Dark Teal",   "Sea Green",       "Dark Green",   "Olive Green",  "Brown",       "Plum",
        "Indigo",      "Gray-80%"};
    // The bounds check comes before indexing, so 0, negatives and xl::None return an empty name
    // rather than reading outside the table.
    if (colorIndex < 1 || colorIndex > 56)
        return {};
    // Index 1 is slot 0, so 3 gives kNames[2], "Red".
    return kNames[static_cast<std::size_t>(colorIndex - 1)];
}

} // namespace veltrane::host
