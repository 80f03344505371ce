// Cell names as spreadsheets write them: column letters and A1 addresses.
#pragma once

#include <cstdint>
#include <string>

namespace veltrane::host {

constexpr std::int32_t kMaxColumns = 16384; // XFD

// 1 -> "A", 16384 -> "XFD"; empty outside 1..16384.
std::string columnLetters(std::int32_t column);
std::string cellAddress(std::int32_t row, std::int32_t column); // "B7"

} // namespace veltrane::host
