// Text conversions between UTF-8 (files, messages, the command line) and UTF-16 (cell text).
#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// Invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
void appendUtf16(std::u16string &out, std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
// Appends one code point as UTF-8.
void appendUtf8(std::string &out, char32_t code);

} // namespace veltrane
