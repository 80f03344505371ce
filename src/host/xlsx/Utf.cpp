// Spreadsheet strings: UTF-8 with "_xHHHH_" escapes.
#include "Utf.h"

namespace veltrane::xlsx {

namespace {

// The value of one hex digit, either case; -1 for any other character, which tells the caller the
// escape is not one.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Copies the text between escapes as converted UTF-8; an escape is exactly seven characters, "_x",
// four hex digits and "_". Example: "a_x000D_b" gives 'a', U+000D, 'b'.
void appendSpreadsheetText(std::u16string &out, std::string_view text)
{
    std::size_t start = 0;
    std::size_t escape = text.find("_x");
    while (escape != std::string_view::npos) {
        if (escape + 7 <= text.size() && text[escape + 6] == '_') {
            int value = 0;
            bool hex = true;
            for (std::size_t k = escape + 2; k < escape + 6; ++k) {
                int digit = hexValue(text[k]);
                if (digit < 0) {
                    hex = false;
                    break;
                }
                value = value * 16 + digit;
            }
            if (hex) {
                appendUtf16(out, text.substr(start, escape - start));
                out.push_back(static_cast<char16_t>(value));
                start = escape + 7;
                escape = text.find("_x", start);
                continue;
            }
        }
        // A "_x" that starts no valid escape stays literal; the search resumes one character on,
        // so in "_x_x0041_" the second "_x" still decodes to 'A'.
        escape = text.find("_x", escape + 1);
    }
    appendUtf16(out, text.substr(start));
}

} // namespace veltrane::xlsx
