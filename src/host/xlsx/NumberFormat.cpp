// A cell's displayed text: its value under its number format code, the way the spreadsheet application (en-US)
// shows it in a column of standard width.
//
// Numbers are turned into decimal digits first (15 significant digits, as the application keeps them) and every
// rounding after that works on those digits, half away from zero, so 2.675 under "0.00" shows 2.68 although the
// binary value lies just below 2.675. Column width never changes a text here: General uses at most 11 characters,
// a fill ("*x") adds nothing, and a date or time outside the calendar shows as a row of "#".
#include "host/xlsx/NumberFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace veltrane::xlsx {

namespace {

constexpr std::size_t kGeneralWidth = 11;
// What a date or time that the calendar cannot show displays as, and a value that no section of a format takes.
const std::u16string kHashes(kGeneralWidth, u'#');

constexpr std::int64_t kLastDay1900 = 2958465; // 9999-12-31
constexpr std::int64_t kLastDay1904 = 2957003;

std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool startsWithNoCase(std::u16string_view text, std::size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != char16_t(word[i]))
            return false;
    return true;
}

// ---- Decimal digits ----------------------------------------------------------------------------------------------

// A non-negative number as decimal digits: value = 0.d1 d2 d3 ... x 10^exp. No leading or trailing zero digits;
// no digits at all for zero.
struct Decimal
{
    std::string digits;
    int exp = 0;

    bool zero() const { return digits.empty(); }

    static Decimal of(double value)
    {
        Decimal d;
        value = std::fabs(value);
        if (value == 0 || !std::isfinite(value))
            return d;
        char buffer[40];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
        std::string_view text(buffer, std::size_t(result.ptr - buffer)); // d.dddddddddddddde+XX
        std::size_t e = text.find('e');
        d.digits += text[0];
        d.digits.append(text.substr(2, e - 2));
        int exponent = 0;
        std::string_view exponentText = text.substr(e + 1);
        if (!exponentText.empty() && exponentText[0] == '+')
            exponentText.remove_prefix(1);
        std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
        d.exp = exponent + 1;
        d.trim();
        return d;
    }

    void trim()
    {
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        if (digits.empty())
            exp = 0;
    }

    Decimal shifted(int places) const
    {
        Decimal d = *this;
        if (!d.zero())
            d.exp += places;
        return d;
    }

    // Rounded half away from zero to the given number of decimals.
    Decimal rounded(int decimals) const
    {
        if (zero())
            return *this;
        long keep = long(exp) + decimals;
        if (keep >= long(digits.size()))
            return *this;
        if (keep < 0)
            return {};
        Decimal d;
        d.exp = exp;
        d.digits = digits.substr(0, std::size_t(keep));
        if (digits[std::size_t(keep)] >= '5') {
            long i = keep - 1;
            while (i >= 0 && d.digits[std::size_t(i)] == '9')
                d.digits[std::size_t(i--)] = '0';
            if (i < 0) {
                d.digits.insert(d.digits.begin(), '1');
                ++d.exp;
            } else {
                ++d.digits[std::size_t(i)];
            }
        }
        d.trim();
        return d;
    }

    // Digits before the point, without leading zeros ("" for a value below 1).
    std::string integerDigits() const
    {
        if (exp <= 0)
            return {};
        std::string out = digits.substr(0, std::min<std::size_t>(digits.size(), std::size_t(exp)));
        out.resize(std::size_t(exp), '0');
        return out;
    }

    // The first n digits after the point.
    std::string fractionDigits(int n) const
    {
        std::string out;
        for (int i = 0; i < n; ++i) {
            long at = long(exp) + i;
            out += at >= 0 && at < long(digits.size()) ? digits[std::size_t(at)] : '0';
        }
        return out;
    }

    // The exponent of the first digit in scientific notation (1234 -> 3).
    int scientificExponent() const { return exp - 1; }
};

std::string exponentText(int exponent, std::size_t minDigits)
{
    std::string digits = std::to_string(std::abs(exponent));
    if (digits.size() < minDigits)
        digits.insert(0, minDigits - digits.size(), '0');
    return digits;
}

// General: the number in at most 11 characters (the sign, the point and the exponent included), in decimal
// notation when that keeps it readable, in scientific notation otherwise.
std::u16string generalNumber(double value)
{
    if (!std::isfinite(value))
        return u"#NUM!";
    Decimal d = Decimal::of(value);
    if (d.zero())
        return u"0";
    std::string sign = value < 0 ? "-" : "";
    const int width = int(kGeneralWidth - sign.size());
    int e = d.scientificExponent();
    if (e >= -4) { // from 0.0001 up; smaller values go to scientific notation
        int integerWidth = std::max(e + 1, 1);
        if (integerWidth <= width) {
            Decimal r = d.rounded(std::max(width - integerWidth - 1, 0));
            std::string integer = r.integerDigits();
            if (int(integer.size()) <= width && !r.zero()) {
                std::string out = sign + (integer.empty() ? "0" : integer);
                int decimals = std::max(0, int(r.digits.size()) - r.exp);
                if (decimals > 0)
                    out += "." + r.fractionDigits(decimals);
                return ascii(out);
            }
        }
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string exponent = exponentText(e, 2);
        int decimals = std::max(0, width - 1 - 2 - int(exponent.size()) - 1);
        Decimal mantissa = d.shifted(-e).rounded(decimals);
        if (mantissa.exp > 1) { // 9.999996 became 10
            ++e;
            continue;
        }
        std::string out = sign + mantissa.integerDigits();
        std::string fraction = mantissa.fractionDigits(int(mantissa.digits.size()) - 1);
        if (!fraction.empty())
            out += "." + fraction;
        out += (e < 0 ? "E-" : "E+") + exponent;
        return ascii(out);
    }
    return ascii(sign + "1E+" + exponentText(e, 2));
}

// ---- Format codes -------------------------------------------------------------------------------------------------

enum class Kind
{
    Literal,  // text: quoted, escaped, "_x" spaces and every character without a meaning of its own
    Digit,    // 0 # ?
    Point,    // .
    Comma,    // , (thousands separator or scaling by 1000)
    Percent,  // %
    Exponent, // E+ E- e+ e-
    Slash,    // / between digit placeholders (a fraction)
    At,       // @, the text
    General,  // General inside a section
    Fill,     // *x: repeats x to fill the column; adds nothing here
    Date,     // a date or time part
};

enum class DatePart
{
    Year,
    BuddhistYear,
    Month, // also minutes until resolved
    Minute,
    Day,
    Hour,
    Second,
    AmPm,
    ElapsedHours,
    ElapsedMinutes,
    ElapsedSeconds,
    SubSecond,
    Era, // shows nothing in the Gregorian calendar
};

struct Token
{
    Kind kind = Kind::Literal;
    std::u16string text; // Literal text; the written form of AM/PM and of the exponent letter
    char16_t symbol = 0; // Digit: '0', '#' or '?'; Exponent: '+' or '-'
    DatePart part = DatePart::Year;
    int count = 0; // Date: how many letters
};

Token token(Kind kind, std::u16string text = {})
{
    Token t;
    t.kind = kind;
    t.text = std::move(text);
    return t;
}

struct Condition
{
    enum Op
    {
        Less,
        LessEqual,
        Greater,
        GreaterEqual,
        Equal,
        NotEqual
    } op = Equal;
    double bound = 0;

    bool holds(double v) const
    {
        switch (op) {
        case Less: return v < bound;
        case LessEqual: return v <= bound;
        case Greater: return v > bound;
        case GreaterEqual: return v >= bound;
        case Equal: return v == bound;
        case NotEqual: return v != bound;
        }
        return false;
    }
    // True when only negative values meet it ("[<0]", "[<=-25]"): a section chosen by it writes its own sign.
    bool negativeOnly() const
    {
        return (op == Less && bound <= 0) || ((op == LessEqual || op == Equal) && bound < 0);
    }
};

struct Section
{
    std::vector<Token> tokens;
    std::optional<Condition> condition;
    bool date = false, ampm = false, text = false, general = false, exponent = false, fraction = false;
    int subSecondDigits = 0;
};

std::optional<Condition> parseCondition(std::u16string_view body)
{
    Condition c;
    std::size_t n = 1;
    if (body.substr(0, 2) == u"<=") {
        c.op = Condition::LessEqual, n = 2;
    } else if (body.substr(0, 2) == u">=") {
        c.op = Condition::GreaterEqual, n = 2;
    } else if (body.substr(0, 2) == u"<>") {
        c.op = Condition::NotEqual, n = 2;
    } else if (body[0] == u'<') {
        c.op = Condition::Less;
    } else if (body[0] == u'>') {
        c.op = Condition::Greater;
    } else if (body[0] == u'=') {
        c.op = Condition::Equal;
    } else {
        return std::nullopt;
    }
    std::string number;
    for (char16_t ch : body.substr(n))
        if (ch != u' ')
            number += ch < 0x80 ? char(ch) : '?';
    auto result = std::from_chars(number.data(), number.data() + number.size(), c.bound);
    if (number.empty() || result.ec != std::errc() || result.ptr != number.data() + number.size())
        return std::nullopt;
    return c;
}

void addLiteral(Section &s, std::u16string_view text)
{
    if (!s.tokens.empty() && s.tokens.back().kind == Kind::Literal)
        s.tokens.back().text += text;
    else
        s.tokens.push_back(token(Kind::Literal, std::u16string(text)));
}

void addDate(Section &s, DatePart part, int count, std::u16string text = {})
{
    Token t = token(Kind::Date, std::move(text));
    t.part = part;
    t.count = count;
    s.tokens.push_back(std::move(t));
    s.date = true;
}

// Reads one section; false when the code cannot be read (an unclosed quote or bracket).
bool parseSection(std::u16string_view code, Section &s)
{
    std::size_t i = 0;
    auto run = [&](char16_t letter) {
        std::size_t n = 0;
        while (i + n < code.size() && lower(code[i + n]) == letter)
            ++n;
        i += n;
        return int(n);
    };
    while (i < code.size()) {
        char16_t c = code[i];
        char16_t lc = lower(c);
        switch (c) {
        case u'"': {
            std::size_t end = code.find(u'"', i + 1);
            if (end == std::u16string_view::npos)
                return false;
            addLiteral(s, code.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        case u'\\':
            if (i + 1 < code.size())
                addLiteral(s, code.substr(i + 1, 1));
            i += 2;
            continue;
        case u'_':
            addLiteral(s, u" ");
            i += 2;
            continue;
        case u'*':
            s.tokens.push_back(token(Kind::Fill));
            i += 2;
            continue;
        case u'[': {
            std::size_t end = code.find(u']', i + 1);
            if (end == std::u16string_view::npos)
                return false;
            std::u16string_view body = code.substr(i + 1, end - i - 1);
            i = end + 1;
            if (body.empty())
                continue;
            char16_t first = lower(body[0]);
            bool sameLetter = std::all_of(body.begin(), body.end(), [&](char16_t ch) { return lower(ch) == first; });
            if (sameLetter && (first == u'h' || first == u'm' || first == u's')) {
                addDate(s, first == u'h' ? DatePart::ElapsedHours
                                         : first == u'm' ? DatePart::ElapsedMinutes : DatePart::ElapsedSeconds,
                        int(body.size()));
            } else if (body[0] == u'$') {
                // [$€-407]: a currency symbol and a locale; the locale changes nothing in this en-US rendering.
                std::u16string_view symbol = body.substr(1, body.find(u'-') == std::u16string_view::npos
                                                                ? std::u16string_view::npos
                                                                : body.find(u'-') - 1);
                if (!symbol.empty())
                    addLiteral(s, symbol);
            } else if (auto condition = parseCondition(body)) {
                s.condition = condition;
            } // colours ([Red], [Color10]) and other tags only change how the text looks
            continue;
        }
        case u'0':
        case u'#':
        case u'?': {
            Token t = token(Kind::Digit);
            t.symbol = c;
            s.tokens.push_back(t);
            ++i;
            continue;
        }
        case u'.': s.tokens.push_back(token(Kind::Point)); ++i; continue;
        case u',': s.tokens.push_back(token(Kind::Comma)); ++i; continue;
        case u'%': s.tokens.push_back(token(Kind::Percent)); ++i; continue;
        case u'/': s.tokens.push_back(token(Kind::Slash)); ++i; continue;
        case u'@': s.tokens.push_back(token(Kind::At)); s.text = true; ++i; continue;
        default: break;
        }
        if (startsWithNoCase(code, i, "general")) {
            s.tokens.push_back(token(Kind::General));
            s.general = true;
            i += 7;
        } else if (lc == u'e' && i + 1 < code.size() && (code[i + 1] == u'+' || code[i + 1] == u'-')) {
            Token t = token(Kind::Exponent, std::u16string(1, c));
            t.symbol = code[i + 1];
            s.tokens.push_back(t);
            s.exponent = true;
            i += 2;
        } else if (startsWithNoCase(code, i, "am/pm")) {
            addDate(s, DatePart::AmPm, 5, std::u16string(code.substr(i, 5)));
            s.ampm = true;
            i += 5;
        } else if (startsWithNoCase(code, i, "a/p")) {
            addDate(s, DatePart::AmPm, 3, std::u16string(code.substr(i, 3)));
            s.ampm = true;
            i += 3;
        } else if (lc == u'y' || lc == u'e') {
            int n = run(lc);
            addDate(s, DatePart::Year, lc == u'e' ? 4 : n);
        } else if (lc == u'b') {
            addDate(s, DatePart::BuddhistYear, run(u'b'));
        } else if (lc == u'g') {
            addDate(s, DatePart::Era, run(u'g'));
        } else if (lc == u'm') {
            addDate(s, DatePart::Month, run(u'm'));
        } else if (lc == u'd') {
            addDate(s, DatePart::Day, run(u'd'));
        } else if (lc == u'h') {
            addDate(s, DatePart::Hour, run(u'h'));
        } else if (lc == u's') {
            addDate(s, DatePart::Second, run(u's'));
        } else {
            // A surrogate pair stays whole.
            std::size_t n = (c >= 0xD800 && c <= 0xDBFF && i + 1 < code.size()) ? 2 : 1;
            addLiteral(s, code.substr(i, n));
            i += n;
        }
    }
    return true;
}

// In a date section, number placeholders are plain characters, except ".0" to ".000" after seconds, and "m" next to
// hours or seconds means minutes.
void settleDateSection(Section &s)
{
    std::vector<Token> out;
    auto previousDate = [&]() -> const Token * {
        for (auto it = out.rbegin(); it != out.rend(); ++it)
            if (it->kind == Kind::Date)
                return &*it;
        return nullptr;
    };
    for (std::size_t i = 0; i < s.tokens.size(); ++i) {
        Token &t = s.tokens[i];
        if (t.kind == Kind::Point) {
            const Token *before = previousDate();
            std::size_t n = 0;
            while (i + 1 + n < s.tokens.size() && s.tokens[i + 1 + n].kind == Kind::Digit &&
                   s.tokens[i + 1 + n].symbol == u'0')
                ++n;
            if (n > 0 && before &&
                (before->part == DatePart::Second || before->part == DatePart::ElapsedSeconds)) {
                Token sub = token(Kind::Date);
                sub.part = DatePart::SubSecond;
                sub.count = int(std::min<std::size_t>(n, 3));
                s.subSecondDigits = std::max(s.subSecondDigits, sub.count);
                out.push_back(sub);
                i += n;
                continue;
            }
        }
        std::u16string plain;
        switch (t.kind) {
        case Kind::Digit: plain = std::u16string(1, t.symbol); break;
        case Kind::Point: plain = u"."; break;
        case Kind::Comma: plain = u","; break;
        case Kind::Percent: plain = u"%"; break;
        case Kind::Slash: plain = u"/"; break;
        case Kind::Exponent: plain = t.text + t.symbol; break;
        default: out.push_back(std::move(t)); continue;
        }
        if (!out.empty() && out.back().kind == Kind::Literal)
            out.back().text += plain;
        else
            out.push_back(token(Kind::Literal, plain));
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        Token &t = out[i];
        if (t.kind != Kind::Date || t.part != DatePart::Month || t.count > 2)
            continue;
        bool minute = false;
        for (std::size_t j = i; j-- > 0;)
            if (out[j].kind == Kind::Date) {
                minute = out[j].part == DatePart::Hour || out[j].part == DatePart::ElapsedHours;
                break;
            }
        if (!minute)
            for (std::size_t j = i + 1; j < out.size(); ++j)
                if (out[j].kind == Kind::Date && out[j].part != DatePart::SubSecond) {
                    minute = out[j].part == DatePart::Second || out[j].part == DatePart::ElapsedSeconds;
                    break;
                }
        if (minute)
            t.part = DatePart::Minute;
    }
    s.tokens = std::move(out);
}

// Splits a code into its sections at the semicolons outside quotes and brackets.
std::vector<std::u16string_view> splitSections(std::u16string_view code)
{
    std::vector<std::u16string_view> sections;
    std::size_t start = 0;
    bool quoted = false, bracket = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char16_t c = code[i];
        if (quoted) {
            quoted = c != u'"';
        } else if (bracket) {
            bracket = c != u']';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            bracket = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u';') {
            sections.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(code.substr(start));
    return sections;
}

struct Format
{
    std::vector<Section> sections; // at most four
};

std::optional<Format> readFormat(std::u16string_view code)
{
    Format f;
    for (std::u16string_view text : splitSections(code)) {
        if (f.sections.size() == 4)
            return std::nullopt;
        Section s;
        if (!parseSection(text, s))
            return std::nullopt;
        if (s.date) {
            settleDateSection(s);
        } else {
            // A slash between digit placeholders makes a fraction.
            for (std::size_t i = 0; i < s.tokens.size(); ++i)
                if (s.tokens[i].kind == Kind::Slash) {
                    bool before = i > 0 && s.tokens[i - 1].kind == Kind::Digit;
                    bool after = i + 1 < s.tokens.size() &&
                                 (s.tokens[i + 1].kind == Kind::Digit ||
                                  (s.tokens[i + 1].kind == Kind::Literal && s.tokens[i + 1].text[0] >= u'1' &&
                                   s.tokens[i + 1].text[0] <= u'9'));
                    if (before && after && !s.fraction) {
                        s.fraction = true;
                    } else {
                        s.tokens[i] = token(Kind::Literal, u"/");
                    }
                }
        }
        f.sections.push_back(std::move(s));
    }
    return f;
}

// The formats read lately, by code: a workbook uses a handful of codes for many cells.
const std::optional<Format> &parseFormat(std::u16string_view code)
{
    thread_local std::unordered_map<std::u16string, std::optional<Format>> cache;
    auto it = cache.find(std::u16string(code));
    if (it != cache.end())
        return it->second;
    if (cache.size() >= 256)
        cache.clear();
    return cache.emplace(std::u16string(code), readFormat(code)).first->second;
}

// ---- Numbers ------------------------------------------------------------------------------------------------------

// Emits a run of integer placeholders (tokens [begin, end)) holding the digits, right to left: each placeholder takes
// one digit, the leftmost takes all that remain, and a placeholder without a digit shows "0", a blank or nothing.
std::u16string integerPart(const std::vector<Token> &tokens, std::size_t begin, std::size_t end, std::string digits,
                           bool grouping)
{
    std::size_t leftmost = end;
    for (std::size_t i = begin; i < end; ++i)
        if (tokens[i].kind == Kind::Digit) {
            leftmost = i;
            break;
        }
    std::u16string out; // built reversed
    int emitted = 0;
    auto digit = [&](char16_t ch) {
        if (grouping && emitted > 0 && emitted % 3 == 0)
            out += u',';
        out += ch;
        ++emitted;
    };
    if (leftmost == end) // no placeholder: the digits of a number above 1 stand before the point (".00")
        for (auto it = digits.rbegin(); it != digits.rend(); ++it)
            digit(char16_t(*it));
    for (std::size_t i = end; i-- > begin;) {
        const Token &t = tokens[i];
        switch (t.kind) {
        case Kind::Digit:
            if (i == leftmost) {
                if (digits.empty()) {
                    if (t.symbol == u'0')
                        digit(u'0');
                    else if (t.symbol == u'?')
                        out += u' ';
                }
                for (auto it = digits.rbegin(); it != digits.rend(); ++it)
                    digit(char16_t(*it));
                digits.clear();
            } else if (!digits.empty()) {
                digit(char16_t(digits.back()));
                digits.pop_back();
            } else if (t.symbol == u'0') {
                digit(u'0');
            } else if (t.symbol == u'?') {
                out += u' ';
            }
            break;
        case Kind::Literal:
            out.append(t.text.rbegin(), t.text.rend());
            break;
        case Kind::Percent: out += u'%'; break;
        case Kind::At: out += u'@'; break;
        default: break;
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Emits decimal placeholders (tokens [begin, end)) holding the digits left to right; trailing zeros under "#" are
// dropped and under "?" shown as blanks.
std::u16string fractionPart(const std::vector<Token> &tokens, std::size_t begin, std::size_t end,
                            const std::string &digits)
{
    std::vector<std::size_t> places;
    for (std::size_t i = begin; i < end; ++i)
        if (tokens[i].kind == Kind::Digit)
            places.push_back(i);
    std::vector<char16_t> shown(places.size());
    for (std::size_t k = 0; k < places.size(); ++k)
        shown[k] = char16_t(digits[k]);
    for (std::size_t k = places.size(); k-- > 0;) {
        char16_t symbol = tokens[places[k]].symbol;
        if (shown[k] != u'0' || symbol == u'0')
            break;
        shown[k] = symbol == u'?' ? u' ' : 0;
    }
    std::u16string out;
    std::size_t k = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const Token &t = tokens[i];
        if (t.kind == Kind::Digit) {
            if (shown[k] != 0)
                out += shown[k];
            ++k;
        } else if (t.kind == Kind::Literal) {
            out += t.text;
        } else if (t.kind == Kind::Percent) {
            out += u'%';
        }
    }
    return out;
}

int countDigits(const std::vector<Token> &tokens, std::size_t begin, std::size_t end)
{
    return int(std::count_if(tokens.begin() + long(begin), tokens.begin() + long(end),
                             [](const Token &t) { return t.kind == Kind::Digit; }));
}

std::u16string plainNumber(const Section &s, double magnitude)
{
    const auto &tokens = s.tokens;
    std::size_t end = tokens.size();
    std::size_t point = end;
    for (std::size_t i = 0; i < end; ++i)
        if (tokens[i].kind == Kind::Point) {
            point = i;
            break;
        }
    int percents = 0, scaling = 0;
    bool grouping = false;
    for (std::size_t i = 0; i < end; ++i) {
        if (tokens[i].kind == Kind::Percent)
            ++percents;
        if (tokens[i].kind != Kind::Comma)
            continue;
        bool digitAfter = false;
        for (std::size_t j = i + 1; j < end && !digitAfter; ++j)
            digitAfter = tokens[j].kind == Kind::Digit;
        if (!digitAfter)
            ++scaling;
        else if (i < point && i > 0 && countDigits(tokens, 0, i) > 0)
            grouping = true;
    }
    int decimals = point < end ? countDigits(tokens, point + 1, end) : 0;
    Decimal d = Decimal::of(magnitude).shifted(2 * percents - 3 * scaling).rounded(decimals);
    // A section without placeholders ("zero", or nothing at all) shows its literals only.
    bool placeholders = countDigits(tokens, 0, end) > 0;
    std::u16string out = integerPart(tokens, 0, point, placeholders ? d.integerDigits() : std::string(), grouping);
    if (point < end)
        out += u'.' + fractionPart(tokens, point + 1, end, d.fractionDigits(decimals));
    return out;
}

std::u16string scientificNumber(const Section &s, double magnitude)
{
    const auto &tokens = s.tokens;
    std::size_t exponentAt = 0;
    while (tokens[exponentAt].kind != Kind::Exponent)
        ++exponentAt;
    std::size_t point = exponentAt;
    for (std::size_t i = 0; i < exponentAt; ++i)
        if (tokens[i].kind == Kind::Point) {
            point = i;
            break;
        }
    int integerPlaces = countDigits(tokens, 0, point);
    bool engineering = integerPlaces > 1 && std::any_of(tokens.begin(), tokens.begin() + long(point), [](const Token &t) {
                           return t.kind == Kind::Digit && t.symbol == u'#';
                       });
    int decimals = point < exponentAt ? countDigits(tokens, point + 1, exponentAt) : 0;
    int percents = int(std::count_if(tokens.begin(), tokens.end(), [](const Token &t) { return t.kind == Kind::Percent; }));

    Decimal d = Decimal::of(magnitude).shifted(2 * percents);
    int exponent = 0;
    Decimal mantissa = d;
    if (!d.zero()) {
        int e = d.scientificExponent();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (engineering)
                exponent = int(std::floor(double(e) / integerPlaces)) * integerPlaces;
            else
                exponent = e - std::max(integerPlaces, 1) + 1;
            mantissa = d.shifted(-exponent).rounded(decimals);
            int allowed = engineering ? e - exponent + 1 : std::max(integerPlaces, 1);
            if (mantissa.exp <= allowed)
                break;
            ++e; // rounding carried into a new digit
        }
    }
    std::u16string out = integerPart(tokens, 0, point, mantissa.integerDigits(), false);
    if (point < exponentAt)
        out += u'.' + fractionPart(tokens, point + 1, exponentAt, mantissa.fractionDigits(decimals));
    const Token &e = tokens[exponentAt];
    out += e.text;
    if (exponent < 0)
        out += u'-';
    else if (e.symbol == u'+')
        out += u'+';
    std::size_t minDigits = 0;
    for (std::size_t i = exponentAt + 1; i < tokens.size(); ++i)
        if (tokens[i].kind == Kind::Digit && tokens[i].symbol == u'0')
            ++minDigits;
    bool written = false;
    for (std::size_t i = exponentAt + 1; i < tokens.size(); ++i) {
        if (tokens[i].kind == Kind::Digit && !written) {
            out += ascii(exponentText(exponent, minDigits));
            written = true;
        } else if (tokens[i].kind == Kind::Literal) {
            out += tokens[i].text;
        }
    }
    return out;
}

// The fraction the application shows for a value rounded to 15 digits (d): the last convergent of its continued
// fraction whose denominator is at most maxDenominator, which is not always the closest fraction (0.3 with one
// digit is 1/3, not 2/7). With whole set, only the part after the decimal point; the numerator may reach the
// denominator, which then carries into the whole number.
std::pair<std::int64_t, std::int64_t> convergentFraction(const Decimal &d, bool whole, std::int64_t maxDenominator)
{
    if (d.zero() || d.exp > 15)
        return {0, 1}; // the caller shows such a value as a whole number
    using Wide = unsigned __int128;
    const int places = int(d.digits.size()) - d.exp; // digits after the decimal point
    Wide digits = 0;
    for (char c : d.digits)
        digits = digits * 10 + Wide(c - '0');
    if (places <= 0) {
        if (whole)
            return {0, 1};
        for (int i = 0; i < -places; ++i)
            digits *= 10;
        return {std::int64_t(digits), 1};
    }
    if (places > 30)
        return {0, 1}; // below 1e-15: no denominator in reach shows anything but 0
    Wide q = 1;
    for (int i = 0; i < places; ++i)
        q *= 10;
    Wide p = whole ? digits % q : digits;
    Wide previousNum = 0, num = 1, previousDen = 1, den = 0;
    std::pair<std::int64_t, std::int64_t> best{0, 1};
    while (q != 0) {
        const Wide a = p / q;
        const Wide nextNum = a * num + previousNum, nextDen = a * den + previousDen;
        if (nextDen > Wide(maxDenominator))
            break;
        best = {std::int64_t(nextNum), std::int64_t(nextDen)};
        previousNum = num, num = nextNum, previousDen = den, den = nextDen;
        const Wide r = p - a * q;
        p = q;
        q = r;
    }
    return best;
}

std::u16string fractionNumber(const Section &s, double magnitude)
{
    const auto &tokens = s.tokens;
    std::size_t slash = 0;
    while (tokens[slash].kind != Kind::Slash)
        ++slash;
    std::size_t numeratorBegin = slash;
    while (numeratorBegin > 0 && tokens[numeratorBegin - 1].kind == Kind::Digit)
        --numeratorBegin;
    bool whole = countDigits(tokens, 0, numeratorBegin) > 0;
    // The denominator: placeholders, or written digits for a fixed denominator ("# ?/8", "0/100").
    std::size_t denominatorEnd = slash + 1;
    std::u16string denominatorText;
    bool fixed = false;
    while (denominatorEnd < tokens.size()) {
        const Token &t = tokens[denominatorEnd];
        if (t.kind == Kind::Digit) {
            denominatorText += t.symbol;
        } else if (t.kind == Kind::Literal && !t.text.empty() && t.text[0] >= u'0' && t.text[0] <= u'9') {
            std::size_t n = 0;
            while (n < t.text.size() && t.text[n] >= u'0' && t.text[n] <= u'9')
                ++n;
            denominatorText += t.text.substr(0, n);
            fixed = true;
            if (n < t.text.size())
                break; // the rest of that literal follows the fraction
        } else {
            break;
        }
        ++denominatorEnd;
    }
    std::u16string trailing;
    if (denominatorEnd < tokens.size() && tokens[denominatorEnd].kind == Kind::Literal && fixed) {
        const std::u16string &text = tokens[denominatorEnd].text;
        std::size_t n = 0;
        while (n < text.size() && text[n] >= u'0' && text[n] <= u'9')
            ++n;
        trailing = text.substr(n);
        ++denominatorEnd;
    }

    // Round the value to the precision the application keeps before splitting it.
    Decimal d = Decimal::of(magnitude);
    double x = magnitude;
    if (!d.zero()) {
        std::string text = "0." + d.digits + "e" + std::to_string(d.exp);
        double rounded = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), rounded).ec == std::errc())
            x = rounded;
    }
    double integer = whole ? std::floor(x) : 0;
    double rest = x - integer;
    std::int64_t num = 0, den = 1;
    if (fixed) {
        den = 0;
        for (char16_t ch : denominatorText) // a placeholder among written digits counts as 0
            den = std::min<std::int64_t>(den * 10 + (ch >= u'0' && ch <= u'9' ? ch - u'0' : 0), 1000000000);
        den = std::max<std::int64_t>(den, 1);
        num = std::llround(rest * double(den));
    } else {
        std::size_t places = std::min<std::size_t>(denominatorText.size(), 5);
        std::int64_t maxDen = 1;
        for (std::size_t i = 0; i < places; ++i)
            maxDen *= 10;
        std::tie(num, den) = convergentFraction(d, whole, maxDen - 1);
    }
    if (whole && num == den) {
        integer += 1;
        num = 0;
    }
    // Beyond 15 digits there is no fraction left to show, and the numerator may not fit an integer.
    std::string numeratorDigits = std::to_string(num);
    if (!whole && x >= 1e15) {
        if (!fixed)
            den = 1;
        numeratorDigits = Decimal::of(x * double(den)).rounded(0).integerDigits();
    }

    std::u16string out;
    // The whole part: an empty "#" still shows 0 when the fraction shows nothing either.
    std::string integerDigits = integer > 0 ? Decimal::of(integer).integerDigits() : std::string();
    if (whole && integerDigits.empty() && num == 0)
        integerDigits = "0";
    out += integerPart(tokens, 0, numeratorBegin, integerDigits, false);
    std::size_t numeratorWidth = slash - numeratorBegin;
    if (whole && num == 0) {
        // No fraction to show: blanks keep the width.
        out += std::u16string(numeratorWidth + 1 + denominatorText.size(), u' ');
    } else {
        std::u16string numerator = integerPart(tokens, numeratorBegin, slash, numeratorDigits, false);
        out += numerator + u'/';
        std::u16string denominator = ascii(std::to_string(den));
        if (!fixed) {
            for (std::size_t i = denominator.size(); i < denominatorText.size(); ++i)
                if (denominatorText[i] == u'?')
                    denominator += u' ';
                else if (denominatorText[i] == u'0')
                    denominator.insert(denominator.begin(), u'0');
        }
        out += denominator;
    }
    out += trailing;
    for (std::size_t i = denominatorEnd; i < tokens.size(); ++i)
        if (tokens[i].kind == Kind::Literal)
            out += tokens[i].text;
        else if (tokens[i].kind == Kind::Percent)
            out += u'%';
    return out;
}

std::u16string generalSection(const Section &s, double magnitude)
{
    std::u16string out;
    for (const Token &t : s.tokens) {
        if (t.kind == Kind::General)
            out += generalNumber(magnitude);
        else if (t.kind == Kind::Literal)
            out += t.text;
        else if (t.kind == Kind::Digit)
            out += t.symbol;
        else if (t.kind == Kind::Percent)
            out += u'%';
    }
    return out;
}

// ---- Dates and times ----------------------------------------------------------------------------------------------

constexpr std::array<const char *, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char *, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};

struct CivilDate
{
    std::int64_t year;
    int month, day;
};

// Days since 1970-01-01 to a date in the proleptic Gregorian calendar.
CivilDate civilFromDays(std::int64_t z)
{
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    int d = int(doy - (153 * mp + 2) / 5 + 1);
    int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {y + (m <= 2), m, d};
}

constexpr std::int64_t kDays1899_12_31 = -25568; // days from 1970-01-01
constexpr std::int64_t kDays1904_01_01 = -24107;

// The calendar date of a day serial. The 1900 system counts 1900-02-29, a day that never was, as serial 60 (and
// shows serial 0 as 1900-01-00), so that serials agree with the files the application writes.
CivilDate dateOfSerial(std::int64_t days, bool date1904)
{
    if (date1904)
        return civilFromDays(kDays1904_01_01 + days);
    if (days == 0)
        return {1900, 1, 0};
    if (days == 60)
        return {1900, 2, 29};
    return civilFromDays(kDays1899_12_31 + days - (days > 60 ? 1 : 0));
}

std::u16string padded(std::int64_t value, int width)
{
    std::string digits = std::to_string(value);
    if (int(digits.size()) < width)
        digits.insert(0, std::size_t(width) - digits.size(), '0');
    return ascii(digits);
}

std::u16string dateSection(const Section &s, double value, bool date1904)
{
    const std::int64_t lastDay = date1904 ? kLastDay1904 : kLastDay1900;
    if (value < 0 || value >= double(lastDay + 1))
        return kHashes;
    // Round to the smallest unit shown (a second, or a tenth to a thousandth of one) before splitting.
    std::int64_t unitsPerSecond = 1;
    for (int i = 0; i < s.subSecondDigits; ++i)
        unitsPerSecond *= 10;
    const std::int64_t unitsPerDay = 86400 * unitsPerSecond;
    std::int64_t units = std::llround(value * double(unitsPerDay));
    std::int64_t days = units / unitsPerDay;
    if (days > lastDay)
        return kHashes;
    std::int64_t timeUnits = units % unitsPerDay;
    std::int64_t seconds = timeUnits / unitsPerSecond;
    std::int64_t fraction = timeUnits % unitsPerSecond;
    CivilDate date = dateOfSerial(days, date1904);
    int weekday = int((days + (date1904 ? 5 : 6)) % 7);
    int hour = int(seconds / 3600), minute = int(seconds / 60 % 60), second = int(seconds % 60);

    std::u16string out;
    for (const Token &t : s.tokens) {
        switch (t.kind) {
        case Kind::Literal: out += t.text; continue;
        case Kind::Date: break;
        default: continue;
        }
        switch (t.part) {
        case DatePart::Year:
            out += t.count <= 2 ? padded(date.year % 100, 2) : padded(date.year, 4);
            break;
        case DatePart::BuddhistYear:
            out += t.count <= 2 ? padded((date.year + 543) % 100, 2) : padded(date.year + 543, 4);
            break;
        case DatePart::Month:
            if (t.count <= 2)
                out += padded(date.month, t.count);
            else if (t.count == 3)
                out += ascii(std::string_view(kMonths[std::size_t(date.month - 1)]).substr(0, 3));
            else if (t.count == 5)
                out += char16_t(kMonths[std::size_t(date.month - 1)][0]);
            else
                out += ascii(kMonths[std::size_t(date.month - 1)]);
            break;
        case DatePart::Day:
            if (t.count <= 2)
                out += padded(date.day, t.count);
            else if (t.count == 3)
                out += ascii(std::string_view(kWeekdays[std::size_t(weekday)]).substr(0, 3));
            else
                out += ascii(kWeekdays[std::size_t(weekday)]);
            break;
        case DatePart::Hour: {
            int shown = hour;
            if (s.ampm) {
                shown = hour % 12;
                if (shown == 0)
                    shown = 12;
            }
            out += padded(shown, std::min(t.count, 2));
            break;
        }
        case DatePart::Minute: out += padded(minute, std::min(t.count, 2)); break;
        case DatePart::Second: out += padded(second, std::min(t.count, 2)); break;
        case DatePart::ElapsedHours: out += padded(days * 24 + hour, t.count); break;
        case DatePart::ElapsedMinutes: out += padded((days * 24 + hour) * 60 + minute, t.count); break;
        case DatePart::ElapsedSeconds: out += padded(((days * 24 + hour) * 60 + minute) * 60 + second, t.count); break;
        case DatePart::SubSecond: {
            std::u16string digits = padded(fraction, s.subSecondDigits);
            out += u'.' + digits.substr(0, std::size_t(t.count));
            break;
        }
        case DatePart::AmPm: {
            bool pm = hour >= 12;
            if (t.count == 5) {
                out += pm ? u"PM" : u"AM"; // however "am/pm" is written

            } else {
                char16_t letter = pm ? t.text[2] : t.text[0];
                out += letter;
            }
            break;
        }
        case DatePart::Era: break;
        }
    }
    return out;
}

// ---- Choosing a section -------------------------------------------------------------------------------------------

std::u16string textSection(const Section &s, const std::u16string &text)
{
    std::u16string out;
    for (const Token &t : s.tokens) {
        switch (t.kind) {
        case Kind::At: out += text; break;
        case Kind::Literal: out += t.text; break;
        case Kind::Digit: out += t.symbol; break;
        case Kind::Point: out += u'.'; break;
        case Kind::Comma: out += u','; break;
        case Kind::Percent: out += u'%'; break;
        case Kind::Slash: out += u'/'; break;
        case Kind::General: out += text; break;
        default: break;
        }
    }
    return out;
}

std::u16string numberText(const Format &f, double value, bool date1904)
{
    if (!std::isfinite(value))
        return u"#NUM!";
    std::size_t count = f.sections.size();
    // A last section with "@" and no number placeholders belongs to texts only.
    if (count == 4 || (count > 1 && f.sections.back().text))
        --count;
    const Section *chosen = nullptr;
    bool showMinus = true;
    bool conditional = std::any_of(f.sections.begin(), f.sections.begin() + long(count),
                                   [](const Section &s) { return s.condition.has_value(); });
    if (conditional) {
        // Sections with a condition are tried in order; the first section without one takes every other value.
        // A section whose condition only negative values meet writes its own sign, so the value shows without its
        // minus there; everywhere else (a section without a condition too) the minus shows.
        for (std::size_t i = 0; i < count && !chosen; ++i)
            if (!f.sections[i].condition || f.sections[i].condition->holds(value))
                chosen = &f.sections[i];
        if (!chosen)
            return kHashes;
        showMinus = count == 1 || !chosen->condition || !chosen->condition->negativeOnly();
    } else if (count == 1 || (count == 2 && value >= 0) || (count >= 3 && value > 0)) {
        chosen = &f.sections[0];
    } else if (value < 0) {
        chosen = &f.sections[1];
        showMinus = false; // the negative section writes its own sign, if any
    } else {
        chosen = &f.sections[2];
    }
    const Section &s = *chosen;
    if (s.date)
        return dateSection(s, value, date1904);
    bool placeholders = s.general || std::any_of(s.tokens.begin(), s.tokens.end(), [](const Token &t) {
                            return t.kind == Kind::Digit;
                        });
    if (s.text && !placeholders)
        return generalNumber(value); // "@" shows a number as General
    std::u16string body = s.general     ? generalSection(s, std::fabs(value))
                          : s.exponent  ? scientificNumber(s, std::fabs(value))
                          : s.fraction  ? fractionNumber(s, std::fabs(value))
                                        : plainNumber(s, std::fabs(value));
    if (value < 0 && showMinus)
        body.insert(body.begin(), u'-');
    return body;
}

} // namespace

std::u16string builtinFormatCode(int id)
{
    switch (id) {
    case 0: return u"General";
    case 1: return u"0";
    case 2: return u"0.00";
    case 3: return u"#,##0";
    case 4: return u"#,##0.00";
    case 5: return u"\"$\"#,##0_);\\(\"$\"#,##0\\)";
    case 6: return u"\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)";
    case 7: return u"\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)";
    case 8: return u"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)";
    case 9: return u"0%";
    case 10: return u"0.00%";
    case 11: return u"0.00E+00";
    case 12: return u"# ?/?";
    case 13: return u"# ?\?/?\?";
    case 14: return u"m/d/yyyy";
    case 15: return u"d-mmm-yy";
    case 16: return u"d-mmm";
    case 17: return u"mmm-yy";
    case 18: return u"h:mm AM/PM";
    case 19: return u"h:mm:ss AM/PM";
    case 20: return u"h:mm";
    case 21: return u"h:mm:ss";
    case 22: return u"m/d/yyyy h:mm";
    case 37: return u"#,##0_);(#,##0)";
    case 38: return u"#,##0_);[Red](#,##0)";
    case 39: return u"#,##0.00_);(#,##0.00)";
    case 40: return u"#,##0.00_);[Red](#,##0.00)";
    case 41: return u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42: return u"_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43: return u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44: return u"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    case 45: return u"mm:ss";
    case 46: return u"[h]:mm:ss";
    case 47: return u"mmss.0";
    case 48: return u"##0.0E+0";
    case 49: return u"@";
    default: return {};
    }
}

std::u16string displayText(const CellValue &value, std::u16string_view formatCode, bool date1904)
{
    switch (value.kind) {
    case ValueKind::Empty: return {};
    case ValueKind::Boolean: return value.number != 0 ? u"TRUE" : u"FALSE";
    case ValueKind::Error: return value.text;
    case ValueKind::Number:
    case ValueKind::Text: break;
    }
    static const std::optional<Format> none;
    bool general = formatCode.empty() || (formatCode.size() == 7 && startsWithNoCase(formatCode, 0, "general"));
    const std::optional<Format> &format = general ? none : parseFormat(formatCode);
    if (value.kind == ValueKind::Text) {
        if (!format)
            return value.text;
        // Texts go through the fourth section, or through a last section that holds "@"; otherwise they show as
        // they are.
        const auto &sections = format->sections;
        if (sections.size() == 4 || sections.back().text)
            return textSection(sections.back(), value.text);
        return value.text;
    }
    if (!format)
        return generalNumber(value.number);
    return numberText(*format, value.number, date1904);
}

} // namespace veltrane::xlsx
