// Column letters and A1 addresses.
#include "CellNames.h"

namespace veltrane::host {

std::string columnLetters(std::int32_t column)
{
    if (column < 1 || column > kMaxColumns)
        return {};
    std::string letters;
    while (column > 0) {
        // Subtracting 1 first makes the letters count from A with no zero digit: 28 gives 27 % 26
        // = 1, so "B", then column 1 gives "A", making "AB".
        const int digit = (column - 1) % 26;
        letters.insert(letters.begin(), char('A' + digit));
        column = (column - 1) / 26;
    }
    return letters;
}

std::string cellAddress(std::int32_t row, std::int32_t column)
{
    return columnLetters(column) + std::to_string(row);
}

} // namespace veltrane::host
