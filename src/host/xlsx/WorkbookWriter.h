// Writes a new, minimal workbook file from cell values: for the sample workbooks, test fixtures and benchmarks.
#pragma once

#include "host/Host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::xlsx {

struct NewCell
{
    std::int32_t row = 1;    // from 1
    std::int32_t column = 1; // from 1
    std::u16string text;     // a text cell (shared string) unless number is set
    std::optional<double> number;
    int fillColorIndex = host::xl::None; // a solid fill in that palette colour (1..56)
};

struct NewSheet
{
    std::u16string name;
    std::vector<NewCell> cells; // any order; at most one per address
    bool hidden = false;
};

// Writes the workbook atomically (temporary file beside it, then rename). Throws veltrane::Error naming the file.
void writeNewWorkbook(const std::string &path, const std::vector<NewSheet> &sheets);

} // namespace veltrane::xlsx
