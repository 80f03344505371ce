// The leading-number conversion of a text, used for the percentage by the check in the window and by the threshold
// test alike.
#pragma once

#include <string_view>

namespace veltrane::engine {

// Blanks, tabs and line feeds anywhere are ignored; the longest leading number (digits with one decimal point and
// an optional exponent, or &H / &O followed by hexadecimal or octal digits) is read; no leading number gives 0.
double leadingNumber(std::u16string_view text);

} // namespace veltrane::engine
