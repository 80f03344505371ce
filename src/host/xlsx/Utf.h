// Text conversions between the XML parts (UTF-8, with the _xHHHH_ escapes of spreadsheet strings) and cell text
// (UTF-16).
#pragma once

#include <string>
#include <string_view>

namespace veltrane::xlsx {

// Invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
// Appends one code point as UTF-8.
void appendUtf8(std::string &out, char32_t code);
// Appends the UTF-16 text of a spreadsheet string, decoding "_xHHHH_" escapes ("_x000D_" is a carriage return).
void appendSpreadsheetText(std::u16string &out, std::string_view text);

} // namespace veltrane::xlsx
