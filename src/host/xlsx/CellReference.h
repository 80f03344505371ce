// A1 cell addresses and range references as a user types them in the range prompt.
#pragma once

#include "host/CellNames.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::xlsx {

constexpr std::int32_t kMaxRows = 1048576;
using host::kMaxColumns; // XFD

// One rectangular area, rows and columns from 1, first <= last.
struct AreaRef
{
    std::optional<std::u16string> sheet; // the sheet named before "!", unquoted
    std::int32_t firstRow = 1, firstColumn = 1, lastRow = 1, lastColumn = 1;
};

// "A" -> 1, "XFD" -> 16384; 0 for anything else.
std::int32_t columnNumber(std::u16string_view letters);
using host::cellAddress;   // "B7"
using host::columnLetters; // 1 -> "A"

// A plain cell address as worksheets store it ("B7"); nothing for anything else.
std::optional<std::pair<std::int32_t, std::int32_t>> parseCellAddress(std::u16string_view address);

// A reference typed in the prompt: "A1", "$A$1:$C$9", "A:A", "3:3", "Sheet2!A1:B2", "'My ''new'' sheet'!A1",
// several areas separated by commas. Throws veltrane::Error (1004) whose description names what is wrong.
std::vector<AreaRef> parseRangeReference(std::u16string_view text);

} // namespace veltrane::xlsx
