// The leading-number conversion of a text, used for the percentage by the check in the window and by the threshold
// test alike.
#pragma once

#include <optional>
#include <string_view>

namespace veltrane::engine {

// Blanks, tabs and line feeds anywhere are ignored; the longest leading number (digits with one decimal point and
// an optional exponent, or &H / &O followed by hexadecimal or octal digits) is read; no leading number gives 0.
// A number too large for a double gives infinity of its sign.
double leadingNumber(std::u16string_view text);

// The percentage of the percentage box as the threshold test uses it: the leading number in single precision
// (infinity when it does not fit).
float percentageFromText(std::u16string_view text);

// The window's percentage check: the leading number lies from 1 to 100; the message it shows otherwise.
inline constexpr const char *kPercentageMessage = "Percentage value must be between 1 to 100";
bool percentagePasses(std::u16string_view text);

// The threshold in whole hundredths that a percentage text passing the check stands for; nothing for one that fails.
std::optional<int> checkedThreshold(std::u16string_view text);

// The percentage a comparison works with. The percentage box is read again at every test; a text that fails the
// check (empty, unreadable, below 1, above 100, as while a new value is being typed) leaves the percentage in force
// as it was, so a half-typed value never changes which pairs match. A valid new value applies at once.
class PercentageInForce
{
public:
    explicit PercentageInForce(int hundredths) : hundredths_(hundredths) {}
    // Takes the text as it stands now if it passes the check; returns the threshold in force afterwards.
    int update(std::u16string_view text)
    {
        if (std::optional<int> now = checkedThreshold(text))
            hundredths_ = *now;
        return hundredths_;
    }
    int hundredths() const { return hundredths_; }

private:
    int hundredths_;
};

} // namespace veltrane::engine
