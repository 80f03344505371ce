// The leading-number conversion shared by the percentage check and the threshold test.
#include "engine/LeadingNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace veltrane::engine {
namespace {

// Leading whitespace and blanks between digits are skipped ("7 5" gives 75). D counts as an
// exponent like e, and &H and &O read hex and octal ("&H32" gives 50). Reading stops at the first
// unit that cannot extend the number ("1,5" gives 1, "1.2.3" gives 1.2), and text with no number
// gives 0.
TEST(LeadingNumber, ReadsTheLongestLeadingNumber)
{
    struct Case
    {
        std::u16string text;
        double value;
    };
    const Case cases[] = {
        {u"75", 75},    {u" 50", 50}, {u"50%", 50},    {u"7 5", 75},    {u"99.5", 99.5}, {u"100.1", 100.1},
        {u".5", 0.5},   {u"-3", -3},  {u"+4", 4},      {u"1e2", 100},   {u"1D2", 100},   {u"1e", 1},
        {u"12abc", 12}, {u"abc", 0},  {u"", 0},        {u"&H32", 50},   {u"&o17", 15},   {u"&H", 0},
        {u"&X1", 0},    {u"1,5", 1},  {u"\t\n42", 42}, {u"4\u00b2", 4}, {u"1.2.3", 1.2},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

// Overflow keeps its sign. percentageFromText returns a float, so 1e39, which is past float range
// but fits in a double, still becomes infinity.
TEST(LeadingNumber, NumbersTooLargeBecomeInfinityNotZero)
{
    EXPECT_TRUE(std::isinf(leadingNumber(u"1e400")));
    EXPECT_GT(leadingNumber(u"1e400"), 0);
    EXPECT_TRUE(std::isinf(percentageFromText(u"1e39")));
    EXPECT_LT(percentageFromText(u"-1e39"), 0);
    EXPECT_FLOAT_EQ(percentageFromText(u"74.5"), 74.5f);
}

} // namespace
} // namespace veltrane::engine
