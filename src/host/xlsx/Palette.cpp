// The palette, theme colours and tints.
#include "Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace veltrane::xlsx {

namespace {

// Entries 8..63 are the 56 colours behind ColorIndex 1..56, since colorIndexRgb adds 7.
// setIndexedColors may overwrite any of the 64 entries in a copy of this table.
constexpr std::array<std::uint32_t, 64> kDefaultIndexed = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, // 0..7
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, // ColorIndex 1..8
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, // 9..16
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, // 17..24
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, // 25..32
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, // 33..40
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, // 41..48
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333, // 49..56
};

// Reads 6 or 8 hex digits in either case. Any other length or character gives nothing.
std::optional<std::uint32_t> parseArgb(std::string_view text)
{
    if (text.size() != 8 && text.size() != 6)
        return std::nullopt;
    // Eight digits fit exactly in 32 bits, so the value cannot overflow.
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1));
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // For 8 digits the leading byte (alpha) is dropped. "FF00FF00" gives 0x00FF00, the same as
    // "00FF00".
    return value & 0xFFFFFF;
}

} // namespace

// Converts to hue, lightness and saturation, moves only the lightness, and converts back. A
// positive tint moves lightness toward 1 and a negative one toward 0.
std::uint32_t applyTint(std::uint32_t rgb, double tint)
{
    if (tint == 0)
        return rgb;
    double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    double maxC = std::max({r, g, b}), minC = std::min({r, g, b});
    double l = (maxC + minC) / 2, h = 0, s = 0;
    // A grey keeps hue and saturation 0 and comes back as the grey of the new lightness.
    if (maxC != minC) {
        double d = maxC - minC;
        s = l > 0.5 ? d / (2 - maxC - minC) : d / (maxC + minC);
        if (maxC == r)
            h = (g - b) / d + (g < b ? 6 : 0);
        else if (maxC == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        // Hue is scaled to 0..1, where one sixth of the circle is one unit of the sector
        // arithmetic above.
        h /= 6;
    }
    // Lightness 0.4 with tint 0.5 becomes 0.4 * 0.5 + 0.5 = 0.7. With tint -0.25 it becomes 0.4 *
    // 0.75 = 0.3. Black with tint 0.2 becomes 0.2, which is 51 per channel, 0x333333.
    l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
    l = std::clamp(l, 0.0, 1.0);
    // Hue offsets of plus or minus a third can leave 0..1, so t is wrapped back into that range
    // first.
    auto hueToRgb = [](double p, double q, double t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 1.0 / 2)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    double nr = l, ng = l, nb = l;
    if (s != 0) {
        double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        double p = 2 * l - q;
        nr = hueToRgb(p, q, h + 1.0 / 3);
        ng = hueToRgb(p, q, h);
        nb = hueToRgb(p, q, h - 1.0 / 3);
    }
    // Rounds to the nearest byte after clamping, so floating error cannot leave 0..255.
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return (byte(nr) << 16) | (byte(ng) << 8) | byte(nb);
}

std::array<std::uint32_t, 12> Palette::defaultThemeColors()
{
    return {0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
            0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};
}

Palette::Palette() : indexed_(kDefaultIndexed), theme_(defaultThemeColors()) {}

void Palette::setIndexedColors(pugi::xml_node indexedColors)
{
    std::size_t index = 0;
    // Stops after 64 entries, so extra entries are ignored.
    for (pugi::xml_node entry = indexedColors.first_child(); entry && index < indexed_.size();
         entry = entry.next_sibling()) {
        // Text and comment nodes take no index. Only elements count toward 0..63.
        if (entry.type() != pugi::node_element)
            continue;
        // An entry whose rgb cannot be read still uses up its index but keeps the default colour
        // there. custom_ is set only when some entry was read.
        if (auto rgb = parseArgb(entry.attribute("rgb").value())) {
            indexed_[index] = *rgb;
            custom_ = true;
        }
        ++index;
    }
}

std::uint32_t Palette::indexedRgb(int indexed) const
{
    // Any value outside 0..63 other than 65 is black, for example 64, -1 or 80.
    if (indexed >= 0 && indexed < 64)
        return indexed_[static_cast<std::size_t>(indexed)];
    return indexed == 65 ? 0xFFFFFF : 0x000000;
}

std::optional<std::uint32_t> Palette::resolve(pugi::xml_node color) const
{
    if (!color)
        return std::nullopt;
    std::optional<std::uint32_t> rgb;
    // The rgb attribute wins over theme, and theme wins over indexed. A theme index outside 0..11
    // gives nothing, while an indexed attribute without a number reads as 64, black.
    if (pugi::xml_attribute value = color.attribute("rgb"))
        rgb = parseArgb(value.value());
    else if (pugi::xml_attribute theme = color.attribute("theme")) {
        int index = theme.as_int(-1);
        if (index >= 0 && index < 12)
            rgb = theme_[static_cast<std::size_t>(index)];
    } else if (pugi::xml_attribute indexed = color.attribute("indexed")) {
        rgb = indexedRgb(indexed.as_int(64));
    }
    if (rgb) {
        double tint = color.attribute("tint").as_double(0);
        // A tint outside -1..1 is ignored and the base colour is returned untinted.
        if (tint >= -1 && tint <= 1)
            rgb = applyTint(*rgb, tint);
    }
    return rgb;
}

int Palette::nearestColorIndex(std::uint32_t rgb) const
{
    // bestDistance of -1 marks that no colour has been measured yet. The strict comparison keeps
    // the earlier index when two distances tie.
    int best = 1;
    long bestDistance = -1;
    for (int colorIndex = 1; colorIndex <= 56; ++colorIndex) {
        std::uint32_t entry = colorIndexRgb(colorIndex);
        long dr = static_cast<long>((entry >> 16) & 0xFF) - static_cast<long>((rgb >> 16) & 0xFF);
        long dg = static_cast<long>((entry >> 8) & 0xFF) - static_cast<long>((rgb >> 8) & 0xFF);
        long db = static_cast<long>(entry & 0xFF) - static_cast<long>(rgb & 0xFF);
        // Squared distance in RGB space, which ranks colours the same way as true distance without
        // a square root.
        long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = colorIndex;
        }
    }
    return best;
}

std::optional<int> Palette::colorIndexOf(pugi::xml_node color) const
{
    if (!color)
        return std::nullopt;
    // An untinted indexed 8..63 maps directly: indexed 10 gives ColorIndex 3. Indexed 0..7, 64,
    // 65, or any tinted colour, goes through resolve and the nearest search.
    if (!color.attribute("rgb") && !color.attribute("theme")) {
        if (pugi::xml_attribute indexed = color.attribute("indexed")) {
            int value = indexed.as_int(64);
            double tint = color.attribute("tint").as_double(0);
            if (value >= 8 && value < 64 && tint == 0)
                return value - 7;
        }
    }
    auto rgb = resolve(color);
    if (!rgb)
        return std::nullopt;
    return nearestColorIndex(*rgb);
}

} // namespace veltrane::xlsx
