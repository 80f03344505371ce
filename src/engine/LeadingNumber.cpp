// Leading-number conversion.
#include "LeadingNumber.h"

#include "Similarity.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace veltrane::engine {

double leadingNumber(std::u16string_view text)
{
    std::string s; // the text without blanks, tabs and line feeds, ASCII only (anything else ends a number)
    s.reserve(text.size());
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n')
            continue;
        // A non-ASCII unit becomes a byte that is no digit, sign, point or letter used below, so
        // it ends any number.
        s.push_back(c < 128 ? static_cast<char>(c) : '\x01');
    }
    std::size_t i = 0;
    // Only &H and &O pick a radix; &X gives 0. The radix form takes no sign. Example: &O78 reads
    // 7, stopping at the 8, and &H1F reads 31.
    if (s.size() >= 2 && s[0] == '&') {
        const char radix = static_cast<char>(std::toupper(static_cast<unsigned char>(s[1])));
        const int base = radix == 'H' ? 16 : (radix == 'O' ? 8 : 0);
        const std::size_t start = 2;
        if (base == 0)
            return 0;
        double value = 0;
        for (i = start; i < s.size(); ++i) {
            const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0 || digit >= base)
                break;
            value = value * base + digit;
        }
        return value;
    }
    std::string number;
    // Example: "-1 2.5x" loses its blank to "-12.5x" and reads -12.5; a sign or point with no
    // digit gives 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        number.push_back(s[i++]);
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        number.push_back(s[i++]);
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        number.push_back(s[i++]);
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            number.push_back(s[i++]);
            digits = true;
        }
    }
    if (!digits)
        return 0;
    // D is taken like E and written as e so strtod reads it: "1.5D2" gives 150. An exponent letter
    // without digits is dropped, so "2e+" gives 2.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exponent.push_back(s[j++]);
        bool expDigits = false;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            exponent.push_back(s[j++]);
            expDigits = true;
        }
        if (expDigits)
            number += exponent;
    }
    return std::strtod(number.c_str(), nullptr); // HUGE_VAL when out of range
}

float percentageFromText(std::u16string_view text)
{
    const double value = leadingNumber(text);
    // Converting a double outside float's range to float is undefined behaviour, so such values
    // are clamped to infinity of their sign first.
    if (value > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

bool percentagePasses(std::u16string_view text)
{
    const double value = leadingNumber(text);
    // Example: "50%" reads 50 and passes; "0.5" and "100.01" fail.
    return value >= 1 && value <= 100; // a value that is not a number fails too
}

std::optional<int> checkedThreshold(std::u16string_view text)
{
    if (!percentagePasses(text))
        return std::nullopt;
    // The text is read twice: the check uses the double, the threshold the single-precision value.
    return minimumHundredths(percentageFromText(text));
}

} // namespace veltrane::engine
