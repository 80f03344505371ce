// Text conversions between the XML parts (UTF-8, with the _xHHHH_ escapes of spreadsheet strings) and cell text
// (UTF-16).
#pragma once

#include "host/Utf.h"

#include <string>
#include <string_view>

namespace veltrane::xlsx {

using veltrane::appendUtf8;
using veltrane::utf16ToUtf8;
using veltrane::utf8ToUtf16;

// Appends the UTF-16 text of a spreadsheet string, decoding "_xHHHH_" escapes ("_x000D_" is a carriage return).
void appendSpreadsheetText(std::u16string &out, std::string_view text);

} // namespace veltrane::xlsx
