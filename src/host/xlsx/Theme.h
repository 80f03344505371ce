// The workbook theme: the twelve colours of its colour scheme.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace veltrane::xlsx {

class Package;

// The scheme colours in the order the theme index of a cell colour counts them: lt1, dk1, lt2, dk2, accent1..6,
// hlink, folHlink. Colours the theme does not give keep the default theme's.
std::array<std::uint32_t, 12> readThemeColors(const Package &package, const std::string &partName);

} // namespace veltrane::xlsx
