// Displayed texts: values under General, the built-in formats and custom codes, as the spreadsheet application
// shows them in a column of standard width.
#include "host/xlsx/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace veltrane::xlsx;

namespace {

// Encodes each UTF-16 unit on its own into one to three bytes; surrogate pairs are not joined,
// which the texts here never need.
std::string utf8(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Decodes one- to three-byte sequences without checking continuation bytes: a lead byte from 0x80
// below 0xE0 is read as two bytes, any higher one as three, so the euro sign in the codes below
// becomes one unit.
std::u16string fromUtf8(std::string_view text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        char32_t cp;
        int n;
        if (c < 0x80)
            cp = c, n = 1;
        else if (c < 0xE0)
            cp = c & 0x1F, n = 2;
        else
            cp = c & 0x0F, n = 3;
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (text[i + k] & 0x3F);
        out += char16_t(cp);
        i += n;
    }
    return out;
}

// Formats a number value under a code; date1904 moves serial 0 to the 1904 epoch, as the 1904 test
// shows.
std::string show(double value, std::u16string_view code, bool date1904 = false)
{
    return utf8(displayText({ValueKind::Number, value, {}}, code, date1904));
}

struct Case
{
    double value;
    const char *code;
    const char *expected;
};

// Each failure message shows the value as streamed and through std::to_string, together with the
// code.
void expectAll(std::initializer_list<Case> cases, bool date1904 = false)
{
    for (const Case &c : cases)
        EXPECT_EQ(show(c.value, fromUtf8(c.code), date1904), c.expected)
            << "value " << c.value << " (" << std::to_string(c.value) << ") under \"" << c.code << "\"";
}

// General shows at most eleven characters: 12345678.891 needs twelve and rounds to "12345678.89";
// 123456789012 has twelve digits and switches to "1.23457E+11"; a minus sign takes one place, so
// -12345678901 keeps only "1.2346" before the exponent. The code matches in any case, and an empty
// code acts as General.
TEST(NumberFormat, GeneralFitsElevenCharacters)
{
    expectAll({
        {0, "General", "0"},
        {1, "General", "1"},
        {-1, "General", "-1"},
        {100, "", "100"},
        {1234567.891, "General", "1234567.891"},
        {12345678.891, "General", "12345678.89"},
        {0.123456789, "General", "0.123456789"},
        {0.1234567891, "General", "0.123456789"},
        {1.0 / 3, "General", "0.333333333"},
        {2.0 / 3, "General", "0.666666667"},
        {-1.0 / 3, "General", "-0.33333333"},
        {0.1 + 0.2, "General", "0.3"},
        {12345678901, "General", "12345678901"},
        {123456789012, "General", "1.23457E+11"},
        {-12345678901, "General", "-1.2346E+10"},
        {99999999999.5, "General", "1E+11"},
        {1e21, "General", "1E+21"},
        {123456789012345678.0, "General", "1.23457E+17"},
        {1.5e100, "General", "1.5E+100"},
        {1.23456789e-100, "General", "1.2346E-100"},
        {0.0001, "General", "0.0001"},
        {0.000123456789, "General", "0.000123457"},
        {0.0000123456789, "General", "1.23457E-05"},
        {0.00001, "General", "1E-05"},
        {9.999999999999e-6, "general", "1E-05"},
        {45000.75, "GENERAL", "45000.75"},
    });
}

TEST(NumberFormat, BuiltinFormats)
{
    // Ids without a built-in code, such as 23, 50 and -1, give an empty text.
    EXPECT_EQ(utf8(builtinFormatCode(0)), "General");
    EXPECT_EQ(utf8(builtinFormatCode(14)), "m/d/yyyy");
    EXPECT_EQ(utf8(builtinFormatCode(49)), "@");
    EXPECT_TRUE(builtinFormatCode(23).empty());
    EXPECT_TRUE(builtinFormatCode(50).empty());
    EXPECT_TRUE(builtinFormatCode(-1).empty());

    struct Builtin
    {
        int id;
        double value;
        const char *expected;
    };
    // Worked values: 1.005 under id 2 gives "1.01" although the double lies a hair below 1.005;
    // serial 60 under id 14 is 2/29/1900 and serial 0 is 1/0/1900; id 9 rounds 0.125 to "13%"; id
    // 12 pads a whole number with blanks where the fraction would stand.
    const Builtin cases[] = {
        {1, 1234.5, "1235"},
        {1, -0.4, "-0"},
        {2, 2.675, "2.68"},
        {2, 1.005, "1.01"},
        {2, -2.675, "-2.68"},
        {3, 1234567.5, "1,234,568"},
        {3, 12, "12"},
        {4, 1234.567, "1,234.57"},
        {4, 0, "0.00"},
        {5, 1234.5, "$1,235 "},
        {5, -1234.5, "($1,235)"},
        {6, -1, "($1)"},
        {7, 1234.5, "$1,234.50 "},
        {8, -0.5, "($0.50)"},
        {9, 0.125, "13%"},
        {9, -0.5, "-50%"},
        {10, 0.0005, "0.05%"},
        {11, 12345, "1.23E+04"},
        {11, 0.000123, "1.23E-04"},
        {11, 0, "0.00E+00"},
        {11, -99999, "-1.00E+05"},
        {12, 1.5, "1 1/2"},
        {12, 0.5, " 1/2"},
        {12, 5, "5    "},
        {12, 0, "0    "},
        {12, -1.25, "-1 1/4"},
        {13, 3.14159, "3  1/7 "}, // the last convergent that fits, as with every fraction
        {13, 0.75, "  3/4 "},
        {14, 45000, "3/15/2023"},
        {14, 1, "1/1/1900"},
        {14, 59, "2/28/1900"},
        {14, 60, "2/29/1900"},
        {14, 61, "3/1/1900"},
        {14, 0, "1/0/1900"},
        {14, 2958465, "12/31/9999"},
        {15, 45000, "15-Mar-23"},
        {16, 45000, "15-Mar"},
        {17, 45000, "Mar-23"},
        {18, 0.75, "6:00 PM"},
        {18, 0.5, "12:00 PM"},
        {18, 0, "12:00 AM"},
        {19, 0.25 + 1.0 / 86400, "6:00:01 AM"},
        {20, 0.999999, "0:00"},
        {20, 45000.5, "12:00"},
        {21, 0.75 + 59.6 / 86400, "18:01:00"},
        {22, 45000.5, "3/15/2023 12:00"},
        {37, -1234, "(1,234)"},
        {37, 1234, "1,234 "},
        {38, -5, "(5)"},
        {39, 1234.5, "1,234.50 "},
        {40, -0.125, "(0.13)"},
        {41, 1234, " 1,234 "},
        {41, -1234, " (1,234)"},
        {41, 0, " - "},
        {42, 1234, " $1,234 "},
        {43, 0, " -   "},
        {43, -1234.5, " (1,234.50)"},
        {44, 1234.5, " $1,234.50 "},
        {44, 0, " $-   "},
        {45, 15.0 / 1440, "15:00"},
        {46, 1.5, "36:00:00"},
        {46, 2 + 1.0 / 24 + 30.0 / 1440, "49:30:00"},
        {47, 1.26 / 86400, "0001.3"},
        {48, 12345, "12.3E+3"},
        {48, 1234, "1.2E+3"},
        {48, 123456, "123.5E+3"},
        {48, 0.0001234, "123.4E-6"},
        {48, 999.96, "1.0E+3"},
        {49, 12.5, "12.5"},
    };
    // Each case formats through the code builtinFormatCode returns for its id.
    for (const Builtin &c : cases)
        EXPECT_EQ(show(c.value, builtinFormatCode(c.id)), c.expected) << "value " << c.value << " under id " << c.id;
}

TEST(NumberFormat, DigitPlaceholdersSeparatorsAndScaling)
{
    // Each trailing comma divides by 1000: 1234567 under "#,##0," is 1234.567, shown "1,235";
    // under "0.0,," it is 1.234567, shown "1.2". For an unused place "#" shows nothing, "?" a
    // blank and "0" a zero.
    expectAll({
        {123456789, "000-00-0000", "123-45-6789"},
        {5551234567, "(###) ###-####", "(555) 123-4567"},
        {42, "00000", "00042"},
        {1234567, "#,##0,", "1,235"},
        {1234567, "0.0,,", "1.2"},
        {1234567, "#,##0.00,,\" M\"", "1.23 M"},
        {1.5, "0.0#", "1.5"},
        {1, "0.0#", "1.0"},
        {1.257, "0.0#", "1.26"},
        {0, "#.##", "."},
        {0, "#", ""},
        {0.5, "#.00", ".50"},
        {12.5, ".00", "12.50"},
        {1.5, "0.??", "1.5 "},
        {7, "?0", " 7"},
        {-5, "\"$\"0.00", "-$5.00"},
        {5, "\\$0", "$5"},
        {5, "0*-", "5"},
        {5, "0_)", "5 "},
        {1234.5, "[$€-407]#,##0.00", "€1,234.50"},
        {1234.5, "#,##0.00\\ [$€-407]", "1,234.50 €"},
        {1234.5, "#,##0.00 [$USD]", "1,234.50 USD"},
        {1234.5, "[$-409]0.0", "1234.5"},
        {0.5, "0%", "50%"},
        {0.0005, "0.0%", "0.1%"},
        {0.1, "0.00000000000000000000", "0.10000000000000000000"},
        {1e20, "0", "100000000000000000000"},
        {123456789.123456789, "0.000000000", "123456789.123457000"},
        {1e-20, "0.00", "0.00"},
        {-1e-20, "0.00", "-0.00"},
        {1234.5, "0 \"kg\"", "1235 kg"},
        {12, "0 \"pcs;\"", "12 pcs;"},
    });
}

TEST(NumberFormat, SectionsAndConditions)
{
    // Sections run positive;negative;zero;text, and an empty section shows nothing, as "0;" does
    // for -5. With conditions, a value matching none of them shows hashes, as -5 under
    // "[>10]0;[<-10]0". The minus is dropped only when the matching condition admits negatives
    // alone: -26 under "[<-25]" shows "26", while -5 under "[<10]" keeps "-5".
    expectAll({
        {-5, "0.00;(0.00)", "(5.00)"},
        {5, "0.00;(0.00)", "5.00"},
        {0, "0;-0;\"zero\"", "zero"},
        {-1, "[Red]0.00;[Blue]-0.00", "-1.00"},
        {-1, "[Color10]0", "-1"},
        {-5, "0;", ""},
        {5, ";;;", ""},
        {0, "0;0;", ""},
        {150, "[>100]\"big\";[<0]\"neg\";\"small\"", "big"},
        {-5, "[>100]\"big\";[<0]\"neg\";\"small\"", "neg"},
        {50, "[>100]\"big\";[<0]\"neg\";\"small\"", "small"},
        {5551234, "[<=9999999]###-####;(###) ###-####", "555-1234"},
        {5551234567, "[<=9999999]###-####;(###) ###-####", "(555) 123-4567"},
        {5, "[>10]0;[<-10]0", "###########"},
        {-5, "[<0]\"minus \"0;0", "minus 5"},
        // The minus is left out only where the section's condition takes negative values alone.
        {-5, "[>0]0;[=0]\"zero\";0", "-5"},
        {-5000, "[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", "-5000"},
        {-1, "[Red][<-25]General;[Blue][>25]General;[Green]General", "-1"},
        {-26, "[Red][<-25]General;[Blue][>25]General;[Green]General", "26"},
        {26, "[Red][<-25]General;[Blue][>25]General;[Green]General", "26"},
        {-25, "[<=-25]0;[>=25]0;0", "25"},
        {-15, "[>10]0;[<-10]0", "15"},
        {-5, "[<=0]\"not above \"0;0", "-not above 5"},
        {-5, "[<10]0", "-5"},
        {-5, "0.00;-0.00;0;@", "-5.00"},
        {-5, "0;@", "-5"},
        {5, "@", "5"},
        {-1234.5, "\"Total: \"General", "-Total: 1234.5"},
        {1234.5, "General\" units\"", "1234.5 units"},
        {1.5, "[Red]General", "1.5"},
    });
}

TEST(NumberFormat, ScientificAndFractions)
{
    // The fraction part of 12.3 is 0.3, whose convergents are 0/1, 1/3 and 3/10; with one
    // denominator digit 3/10 does not fit, so "12 1/3". A fixed denominator rounds instead: 0.3 in
    // eighths is 2.4, shown as 2/8.
    expectAll({
        {1234.5, "0.00E+00", "1.23E+03"},
        {1234.5, "0.00E-00", "1.23E03"},
        {0.0012345, "0.00E-00", "1.23E-03"},
        {1234.5, "0.00e+0", "1.23e+3"},
        {9.999, "0.00E+00", "1.00E+01"},
        {12345, "00.00E+00", "12.35E+03"},
        {12345, "#0.0E+0", "1.2E+4"},
        {1e100, "0.0E+0", "1.0E+100"},
        {0.3333333, "?/?", "1/3"},
        {1.5, "?/?", "3/2"},
        {0, "?/?", "0/1"},
        {0.3, "# ?/8", " 2/8"},
        {1.99, "# ?/4", "2    "},
        {0.25, "0/100", "25/100"},
        {2.5, "#\\ ?\?/16", "2  8/16"},
        {0.1, "# ??\?/??\?", "   1/10 "},
        {3.14159265358979, "# ??\?/??\?", "3  16/113"},
        {1.5, "# ?/? \"in\"", "1 1/2 in"},
        {1e20, "?/?", "100000000000000000000/1"},
        {1e-300, "# ?/?", "0    "},
        // The denominator is the last convergent of the continued fraction that fits, not the closest fraction.
        {12.3, "# ?/?", "12 1/3"},
        {1.23456789, "# ?/?", "1 1/4"},
        {1.23456789, "?/?", "5/4"},
        {123456.789, "# ?\?/??", "123456 15/19"},
        {-123456.789, "# ?\?/??", "-123456 15/19"},
        // A fraction that rounds away leaves the whole number and blanks where the fraction would stand.
        {12.001, "# ?/?", "12    "},
        {-12.001, "# ?\?/??", "-12      "},
        {0.99, "# ?/?", "1    "},
    });
}

TEST(NumberFormat, DatesAndTimes)
{
    // 45000.75 is 2023-03-15 18:00, a Wednesday.
    expectAll({
        {45000.75, "yyyy-mm-dd hh:mm:ss", "2023-03-15 18:00:00"},
        {45000, "dddd, mmmm d, yyyy", "Wednesday, March 15, 2023"},
        {45000, "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", "Wednesday, March 15, 2023"},
        {45000, "ddd d mmm yy", "Wed 15 Mar 23"},
        {45000, "mmmmm", "M"},
        {45000, "YYMMMM", "23March"},
        {45000, "yyyymm", "202303"},
        {45000, "M/d/yyyy", "3/15/2023"},
        {45000, "m/d;@", "3/15"},
        {1, "dddd", "Sunday"},
        {0, "dddd mmmm d", "Saturday January 0"},
        {1, "yy", "00"},
        {45000.75, "h AM/PM", "6 PM"},
        {45000.75, "h:mm a/p", "6:00 p"},
        {45000.25, "hh:mm am/pm", "06:00 AM"},
        {0.5, "hh:mm:ss am/pm", "12:00:00 PM"},
        {0.25, "h:mm A/P", "6:00 A"},
        {45000.75, "[$-409]h:mm\\ AM/PM;@", "6:00 PM"},
        {45000 + 14.5 / 24, "HHMM", "1430"},
        {45000 + 14.5 / 24, "H:M", "14:30"},
        {1.0 / 24, "[mm]:ss", "60:00"},
        {0.5, "[ss]", "43200"},
        {2.75, "[h]:mm", "66:00"},
        {2.75, "[hh]", "66"},
        {0.5 + 0.123 / 86400, "hh:mm:ss.000", "12:00:00.123"},
        {0.5 + 0.96 / 86400, "hh:mm:ss.0", "12:00:01.0"},
        {0.5 + 0.96 / 86400, "hh:mm:ss", "12:00:01"},
        {45000.5, "m/d/yy\\ h:mm", "3/15/23 12:00"},
        {45000, "bbbb", "2566"},
        {45000, "d\\-mmm\\-yyyy \"at\" h", "15-Mar-2023 at 0"},
    });
}

TEST(NumberFormat, DatesOutsideTheCalendarShowAsHashes)
{
    // Serials below 0 or past 2958465, the last day shown as 12/31/9999, fill the cell with hashes
    // under date and time codes; 2958465.99999999 is expected as hashes as well.
    expectAll({
        {-1, "m/d/yyyy", "###########"},
        {2958466, "m/d/yyyy", "###########"},
        {2958465.99999999, "m/d/yyyy", "###########"},
        {-0.5, "[h]:mm", "###########"},
        {-1, "h:mm", "###########"},
    });
}

TEST(NumberFormat, The1904DateSystem)
{
    // In the 1904 system serial 0 is 1/1/1904, so the last day is 2958465 - 1462 = 2957003;
    // General ignores the system and shows 1462 as is.
    expectAll(
        {
            {0, "m/d/yyyy", "1/1/1904"},
            {0, "dddd", "Friday"},
            {1, "d-mmm-yy", "2-Jan-04"},
            {2957003, "m/d/yyyy", "12/31/9999"},
            {2957004, "m/d/yyyy", "###########"},
            {43000.5, "m/d/yyyy h:mm", "9/23/2021 12:00"},
            {1.5, "[h]:mm", "36:00"},
            {1462, "General", "1462"},
        },
        true);
}

TEST(NumberFormat, TextsBooleansErrorsAndEmptyCells)
{
    // Text values skip the numeric sections: a fourth section or "@" formats them, and a code
    // without a text section shows the text unchanged, even "12" under "0.00".
    auto text = [](std::u16string t, std::u16string_view code) {
        return utf8(displayText({ValueKind::Text, 0, std::move(t)}, code, false));
    };
    EXPECT_EQ(text(u"abc", u"General"), "abc");
    EXPECT_EQ(text(u"abc", u"0.00"), "abc");
    EXPECT_EQ(text(u"abc", u"@"), "abc");
    EXPECT_EQ(text(u"abc", u"\"Name: \"@"), "Name: abc");
    EXPECT_EQ(text(u"abc", u"0;-0;0;[Blue]\"<\"@\">\""), "<abc>");
    EXPECT_EQ(text(u"abc", u"0;-0;0;\"fixed\""), "fixed");
    EXPECT_EQ(text(u"abc", u"h:mm;@"), "abc");
    EXPECT_EQ(text(u"abc", u";;;"), "");
    // Id 41's text section pads the text with one blank on each side.
    EXPECT_EQ(text(u"abc", builtinFormatCode(41)), " abc ");
    EXPECT_EQ(text(u"12", u"0.00"), "12");

    // Booleans, errors and empty cells show the same under each of these codes, whatever their
    // sections.
    for (std::u16string_view code : {u"General", u"0.00", u"m/d/yyyy", u"\"x\"@"}) {
        EXPECT_EQ(utf8(displayText({ValueKind::Boolean, 1, {}}, code, false)), "TRUE");
        EXPECT_EQ(utf8(displayText({ValueKind::Boolean, 0, {}}, code, false)), "FALSE");
        EXPECT_EQ(utf8(displayText({ValueKind::Error, 0, u"#N/A"}, code, false)), "#N/A");
        EXPECT_EQ(utf8(displayText({ValueKind::Empty, 0, {}}, code, false)), "");
    }
}

TEST(NumberFormat, UnreadableCodesShowGeneral)
{
    // A code that cannot be read, with an unclosed quote or bracket or five sections, falls back
    // to General.
    expectAll({
        {1.5, "\"unclosed", "1.5"},
        {1.5, "[Red", "1.5"},
        {1.5, "0;0;0;@;0", "1.5"},
        {1234567.891, "\"", "1234567.891"},
    });
    // NaN and infinity show #NUM! whatever the code.
    EXPECT_EQ(show(std::nan(""), u"0.00"), "#NUM!");
    EXPECT_EQ(show(INFINITY, u"General"), "#NUM!");
}

} // namespace
