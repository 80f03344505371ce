// The XML scanner of worksheet cells.
#include "XmlScanner.h"

#include <cstring>

namespace veltrane::xlsx {

namespace {

// The four XML white-space characters; only xmlSpace uses this test.
bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Characters that end a name in a tag (white space, '/', '>') and that matter inside a start tag (quotes, '>').
struct CharClasses
{
    // Both tables are indexed by the byte as unsigned char, so bytes above 127 (UTF-8 sequences)
    // stay in range and never end a name or matter in a tag.
    bool nameEnd[256] = {};
    bool inTag[256] = {};
    // A constexpr constructor lets kClasses be filled at compile time, so no table is built at run
    // time.
    constexpr CharClasses()
    {
        for (unsigned char c : {' ', '\t', '\r', '\n', '/', '>'})
            nameEnd[c] = true;
        for (unsigned char c : {'"', '\'', '>'})
            inTag[c] = true;
    }
};
constexpr CharClasses kClasses;

// The position of the '>' that closes the start tag whose name ends at p (outside attribute values, in either
// quote), or npos.
std::size_t startTagClose(const char *base, std::size_t p, std::size_t end)
{
    // Bytes that are neither a quote nor '>' are stepped over one at a time. At a quote, the scan
    // jumps past the matching quote of the same kind, so a '>' inside an attribute value is never
    // taken as the close. In <c r="A>1">, the first '>' is skipped and the second is returned.
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(base[p]);
        if (!kClasses.inTag[c]) {
            ++p;
        } else if (c == '>') {
            return p;
        } else {
            // The search starts after the opening quote and is bounded by end. When the value runs
            // past the range, the result is npos rather than a read beyond it.
            const void *quote = std::memchr(base + p + 1, c, end - p - 1);
            if (!quote)
                return std::string_view::npos;
            p = static_cast<std::size_t>(static_cast<const char *>(quote) - base) + 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

// Empty text counts as white space and gives true.
bool xmlSpace(std::string_view text)
{
    for (char c : text)
        if (!space(c))
            return false;
    return true;
}

// end is clamped to the text's size, so every later read stays inside the text. begin is not
// clamped: when it is at or past end, the first next() returns End.
XmlScanner::XmlScanner(std::string_view text, std::size_t begin, std::size_t end)
    : text_(text), at_(begin), end_(end < text.size() ? end : text.size())
{
}

// at_ moves to end_ and error_ stays set, so every later next() repeats this Error token at the
// same position.
XmlScanner::Token XmlScanner::fail(const char *what, std::size_t at)
{
    error_ = what;
    errorAt_ = at;
    at_ = end_;
    return Token{Kind::Error, at, at, {}};
}

// The search runs over text cut at end_, so a terminator that straddles the range's end is not
// found. Example: "-->" found at 10 gives 13.
std::size_t XmlScanner::after(std::string_view what, std::size_t from) const
{
    if (from > end_)
        return std::string_view::npos;
    const std::size_t found = text_.substr(0, end_).find(what, from);
    return found == std::string_view::npos ? found : found + what.size();
}

XmlScanner::Token XmlScanner::next()
{
    // After a failure, the scanner stays failed.
    if (error_)
        return Token{Kind::Error, errorAt_, errorAt_, {}};
    if (at_ >= end_)
        return Token{Kind::End, end_, end_, {}};
    const std::size_t begin = at_;
    const char *base = text_.data();
    // Text runs up to the next '<', or to the range's end when there is none.
    if (base[begin] != '<') {
        const void *lt = std::memchr(base + begin, '<', end_ - begin);
        at_ = lt ? static_cast<std::size_t>(static_cast<const char *>(lt) - base) : end_;
        return Token{Kind::Text, begin, at_, {}};
    }
    // A '<' that is the last byte of the range.
    if (begin + 1 >= end_)
        return fail("a '<' that opens nothing", begin);
    const char second = base[begin + 1];
    Token token{Kind::Error, begin, 0, {}};
    std::size_t close = std::string_view::npos;
    if (second == '?') {
        token.kind = Kind::ProcessingInstruction;
        close = after("?>", begin + 2);
    } else if (second == '!') {
        // rest is cut at end_, so an opener split by the range's end matches neither prefix.
        // "<!DOCTYPE" also fails here.
        const std::string_view rest = text_.substr(begin, end_ - begin);
        if (rest.substr(0, 4) == "<!--") {
            token.kind = Kind::Comment;
            close = after("-->", begin + 4);
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            token.kind = Kind::CData;
            close = after("]]>", begin + 9);
        } else {
            return fail("a declaration that is not a comment or CDATA section", begin);
        }
    } else if (second == '/') {
        std::size_t p = begin + 2;
        while (p < end_ && !kClasses.nameEnd[static_cast<unsigned char>(base[p])])
            ++p;
        token.kind = Kind::EndTag;
        token.name = text_.substr(begin + 2, p - begin - 2);
        // The tag closes at the first '>' after the name. Whatever lies between the name and that
        // '>' is not checked.
        const void *gt = p < end_ ? std::memchr(base + p, '>', end_ - p) : nullptr;
        close = gt ? static_cast<std::size_t>(static_cast<const char *>(gt) - base) + 1 : std::string_view::npos;
        if (token.name.empty())
            return fail("an end tag without a name", begin);
    } else {
        std::size_t p = begin + 1;
        while (p < end_ && !kClasses.nameEnd[static_cast<unsigned char>(base[p])])
            ++p;
        token.name = text_.substr(begin + 1, p - begin - 1);
        if (token.name.empty())
            return fail("a '<' not followed by a name", begin);
        p = startTagClose(base, p, end_);
        if (p == std::string_view::npos)
            return fail("a start tag that is not closed", begin);
        close = p + 1;
        // A '/' just before the closing '>' makes an empty tag. For <c r="A1"/>, p is the '>' and
        // p - 1 is the '/'.
        token.kind = base[p - 1] == '/' ? Kind::EmptyTag : Kind::StartTag;
    }
    // Start tags have already failed on their own, so the last message covers only end tags.
    if (close == std::string_view::npos)
        return fail(token.kind == Kind::Comment                 ? "a comment that is not closed"
                    : token.kind == Kind::CData                 ? "a CDATA section that is not closed"
                    : token.kind == Kind::ProcessingInstruction ? "a processing instruction that is not closed"
                                                                : "an end tag that is not closed",
                    begin);
    token.end = close;
    at_ = close;
    return token;
}

bool XmlScanner::skipContent()
{
    // Depth only: names are not needed here, and cells are skipped this way for every cell of a sheet.
    const char *base = text_.data();
    // Depth starts at 1 for the start tag already read. Text between tags is jumped over by
    // searching for '<'.
    std::size_t depth = 1;
    while (!error_) {
        const void *lt = at_ < end_ ? std::memchr(base + at_, '<', end_ - at_) : nullptr;
        if (!lt) {
            fail("an element that is not closed", end_);
            return false;
        }
        const std::size_t begin = static_cast<std::size_t>(static_cast<const char *>(lt) - base);
        // A '<' as the last byte yields '\0' and goes to next(), which fails on it.
        const char second = begin + 1 < end_ ? base[begin + 1] : '\0';
        if (second == '/') {
            // End-tag names are not matched against start-tag names; any end tag lowers the depth.
            // For <c><v>1</v></c>: <v> makes the depth 2, </v> makes it 1, and </c> makes it 0,
            // recording where </c> begins.
            const void *gt = std::memchr(base + begin, '>', end_ - begin);
            if (!gt) {
                fail("an end tag that is not closed", begin);
                return false;
            }
            at_ = static_cast<std::size_t>(static_cast<const char *>(gt) - base) + 1;
            if (--depth == 0) {
                lastEndTagBegin_ = begin;
                return true;
            }
        } else if (second == '!' || second == '?' || second == '\0') {
            // Comments, PIs and CDATA are read through next(), so a '<' inside them is not
            // counted. An error there has already been recorded by fail().
            at_ = begin;
            if (next().kind == Kind::Error)
                return false;
        } else {
            const std::size_t close = startTagClose(base, begin + 1, end_);
            if (close == std::string_view::npos) {
                fail("a start tag that is not closed", begin);
                return false;
            }
            at_ = close + 1;
            // Empty tags close themselves and leave the depth unchanged.
            if (base[close - 1] != '/')
                ++depth;
        }
    }
    // Reached only when the scanner had already failed before the call.
    return false;
}

} // namespace veltrane::xlsx
