// Matching options: how each one prepares a text, alone and together, and the score of the prepared texts.
#include "engine/Similarity.h"
#include "engine/TextPreparation.h"

#include <gtest/gtest.h>

namespace veltrane::engine {
namespace {

MatchOptions only(std::string_view names)
{
    return *MatchOptions::parse(names);
}

std::string utf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(TextPreparation, EachOptionAloneAndTogether)
{
    struct Case
    {
        const char *options;
        std::u16string text, prepared;
    };
    const std::vector<Case> cases{
        {"case", u"John SMITH", u"john smith"},
        {"case", u"STRASSE", u"strasse"},
        {"case", u"Straße", u"strasse"},                   // full folding: ß is ss
        {"case", u"\u0130stanbul", u"i\u0307stanbul"},     // dotted capital I folds to i and a combining dot
        {"case", u"\u0131", u"\u0131"},                    // dotless i has no other case to fold to
        {"case", u"\U0001D400\U00010400", u"\U0001D400\U00010428"}, // above U+FFFF: Deseret folds, bold A is no letter case
        {"accents", u"Jos\u00e9 N\u00fa\u00f1ez", u"Jose Nunez"},
        {"accents", u"Jose\u0301", u"Jose"},               // a combining mark goes as a precomposed one does
        {"accents", u"\u00c5ngstr\u00f6m", u"Angstrom"},
        {"case,accents", u"\u0130STANBUL", u"istanbul"},
        {"spaces", u"  Acme \t Ltd\u00a0 Co ", u"Acme Ltd Co"}, // tabs and non-breaking spaces are blanks too
        {"punctuation", u"Acme Ltd.", u"Acme Ltd"},
        {"punctuation", u"O'Neill & Sons \u2013 \u00a9 2024!", u"ONeill  Sons   2024"},
        {"punctuation,spaces", u"Smith, John", u"Smith John"},
        {"order", u"Smith  John", u"John Smith"},
        {"order,punctuation", u"Smith, John", u"John Smith"},
        {"all", u"  SMITH,  Jos\u00e9 ", u"jose smith"},
        {"all", u"...", u""},
        {"case", u"x\xD800y", u"x\xD800y"}, // a lone surrogate stays as it is
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf8(prepareText(c.text, only(c.options))), utf8(c.prepared)) << c.options << ": " << utf8(c.text);
    EXPECT_EQ(prepareText(u"  As It Stands, \u00e9  ", MatchOptions{}), u"  As It Stands, \u00e9  ");
}

// The pairs: missed at 75 % as they stand, matched with the option that fits them; the score is the
// measure of the prepared texts.
TEST(TextPreparation, ScoresAreTheMeasureOfThePreparedTexts)
{
    struct Case
    {
        std::u16string a, b;
        const char *options;
        int asTheyStand;
    };
    const std::vector<Case> cases{
        {u"John Smith", u"JOHN SMITH", "case", 30},
        {u"Jos\u00e9 N\u00fa\u00f1ez", u"Jose Nunez", "accents", 70},
        {u"Smith, John", u"John Smith", "punctuation,order", 48},
        {u"Acme Ltd.", u"ACME Ltd", "case,punctuation", 59},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scoreHundredths(c.a, c.b), c.asTheyStand) << utf8(c.a);
        const MatchOptions options = only(c.options);
        const std::u16string a = prepareText(c.a, options), b = prepareText(c.b, options);
        EXPECT_EQ(scoreHundredths(a, b), 100) << utf8(c.a) << " with " << c.options;
    }
}

TEST(TextPreparation, OptionNames)
{
    EXPECT_EQ(only("order,case").names(), "case,order");
    EXPECT_EQ(only("all").names(), "case,accents,spaces,punctuation,order");
    EXPECT_EQ(MatchOptions{}.names(), "");
    for (const char *bad : {"", "colour", "case,", ",case", "Case"})
        EXPECT_FALSE(MatchOptions::parse(bad).has_value()) << bad;
}

} // namespace
} // namespace veltrane::engine
