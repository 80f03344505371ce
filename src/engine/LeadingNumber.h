// The leading-number conversion of a text, used for the percentage by the check in the window and by the threshold
// test alike.
#pragma once

#include <string_view>

namespace veltrane::engine {

// Blanks, tabs and line feeds anywhere are ignored; the longest leading number (digits with one decimal point and
// an optional exponent, or &H / &O followed by hexadecimal or octal digits) is read; no leading number gives 0.
// A number too large for a double gives infinity of its sign.
double leadingNumber(std::u16string_view text);

// The percentage of the percentage box as the threshold test uses it: the leading number in single precision
// (infinity when it does not fit).
float percentageFromText(std::u16string_view text);

} // namespace veltrane::engine
