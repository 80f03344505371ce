// The names of the 56 palette colours (ColorIndex 1..56) as spreadsheet programs show them in the standard palette.
#pragma once

#include <string>

namespace veltrane::host {

// "Red" for 3, "Bright Green" for 4 ...; empty outside 1..56. A workbook with its own palette may show other colours
// under these indexes; the names are those of the standard palette.
std::string colorIndexName(int colorIndex);

} // namespace veltrane::host
