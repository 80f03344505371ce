// Colours of a workbook: the indexed palette (the 56 colours behind ColorIndex, replaceable per workbook), the theme
// colours with their tints, and the nearest palette colour to any colour.
#pragma once

#include <pugixml.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace veltrane::xlsx {

class Palette
{
public:
    Palette(); // the default palette and the default theme colours

    // Entries 0..63 of a <colors><indexedColors> element replace the defaults.
    void setIndexedColors(pugi::xml_node indexedColors);
    // The theme colours, in the order the theme index counts them (lt1, dk1, lt2, dk2, accent1..6, hlink,
    // folHlink).
    void setThemeColors(const std::array<std::uint32_t, 12> &colors) { theme_ = colors; }
    bool customIndexed() const { return custom_; }

    // The RGB of indexed colour 0..63, 64 (system foreground, black) or 65 (system background, white).
    std::uint32_t indexedRgb(int indexed) const;
    // The RGB of ColorIndex 1..56.
    std::uint32_t colorIndexRgb(int colorIndex) const { return indexedRgb(colorIndex + 7); }
    // The RGB of a colour element (<color>, <fgColor>, <bgColor>) given by rgb, indexed or theme with tint; nothing
    // for an automatic colour or an element without a colour.
    std::optional<std::uint32_t> resolve(pugi::xml_node color) const;
    // The ColorIndex (1..56) whose colour is nearest to rgb; the lowest index wins a tie.
    int nearestColorIndex(std::uint32_t rgb) const;
    // The ColorIndex of a colour element: an indexed palette colour maps to its own index, other colours to the
    // nearest; nothing when resolve gives nothing.
    std::optional<int> colorIndexOf(pugi::xml_node color) const;

    static std::array<std::uint32_t, 12> defaultThemeColors();

private:
    std::array<std::uint32_t, 64> indexed_;
    std::array<std::uint32_t, 12> theme_;
    bool custom_ = false;
};

// A colour lightened (tint > 0) or darkened (tint < 0) in HLS space, as theme tints are applied.
std::uint32_t applyTint(std::uint32_t rgb, double tint);

} // namespace veltrane::xlsx
