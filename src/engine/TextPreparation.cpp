// Text preparation with utf8proc: case folding, decomposition and mark stripping, the general categories of
// punctuation, symbols and white space.
#include "TextPreparation.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <vector>

namespace veltrane::engine {

namespace {

constexpr std::array<std::string_view, 5> kNames = {"case", "accents", "spaces", "punctuation", "order"};

// Option names in the order names() writes them. Index k must match the k-th pointer in flag(), so
// the two arrays have to keep the same order.
bool *flag(MatchOptions &options, std::size_t k)
{
    // Pointers into the caller's options, so one index can both read and set a flag. k must be
    // below 5.
    std::array<bool *, 5> flags = {&options.ignoreCase, &options.ignoreAccents, &options.ignoreSpaces,
                                   &options.ignorePunctuation, &options.ignoreOrder};
    return flags[k];
}

// The code points of a UTF-16 text; a lone surrogate stays as its own value.
std::u32string codePoints(std::u16string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate followed by a low one becomes one code point. For D83D DE00: 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. Any other surrogate is kept as it stands.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            out.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

std::u16string utf16(std::u32string_view points)
{
    std::u16string out;
    out.reserve(points.size());
    for (char32_t c : points) {
        // This is the reverse of codePoints. 0x1F600 - 0x10000 = 0xF600 gives high 0xD800 + 0x3D
        // and low 0xDC00 + 0x200. Lone surrogates are below 0x10000 and go back as single units,
        // so invalid text survives the round trip.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c < 0xE000;
}

// Case folding and mark stripping, one code point at a time (so a lone surrogate passes through untouched).
std::u32string foldAndStrip(const std::u32string &points, const MatchOptions &options)
{
    int flags = UTF8PROC_STABLE;
    if (options.ignoreCase)
        flags |= UTF8PROC_CASEFOLD;
    if (options.ignoreAccents)
        flags |= UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK;
    std::u32string out;
    out.reserve(points.size());
    // There are 32 slots for the decomposition of one code point. When utf8proc needs more than
    // that, it returns a larger count, and the code point is then kept as it is.
    std::array<utf8proc_int32_t, 32> buffer{};
    // State that utf8proc_decompose_char carries from one call to the next.
    int boundary = 0;
    for (const char32_t c : points) {
        if (isSurrogate(c)) {
            out.push_back(c);
            continue;
        }
        const utf8proc_ssize_t n = utf8proc_decompose_char(utf8proc_int32_t(c), buffer.data(),
                                                           utf8proc_ssize_t(buffer.size()),
                                                           utf8proc_option_t(flags), &boundary);
        // A negative result is a utf8proc error code. The code point then passes through unchanged
        // rather than being lost.
        if (n < 0 || n > utf8proc_ssize_t(buffer.size())) {
            out.push_back(c);
            continue;
        }
        for (utf8proc_ssize_t k = 0; k < n; ++k)
            out.push_back(char32_t(buffer[std::size_t(k)]));
    }
    return out;
}

bool isPunctuationOrSymbol(char32_t c)
{
    if (isSurrogate(c))
        return false;
    // The general categories P* (punctuation) and S* (symbols) count. Letters, digits, marks and
    // separators stay.
    switch (utf8proc_category(utf8proc_int32_t(c))) {
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
        return true;
    default:
        return false;
    }
}

bool isWhiteSpace(char32_t c)
{
    // These control characters are listed by hand because their category is not Z*, so the
    // category test below would miss them.
    if (c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x85)
        return true;
    if (isSurrogate(c))
        return false;
    const utf8proc_category_t category = utf8proc_category(utf8proc_int32_t(c));
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

// The words between runs of white space, in order.
std::vector<std::u32string> words(const std::u32string &points)
{
    std::vector<std::u32string> out;
    std::u32string word;
    for (const char32_t c : points) {
        // A run of any length ends at most one word. Leading or trailing white space yields no
        // empty word.
        if (isWhiteSpace(c)) {
            if (!word.empty())
                out.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
    return out;
}

} // namespace

std::string MatchOptions::names() const
{
    std::string out;
    // flag() takes non-const options, so the const object is copied first.
    MatchOptions copy = *this;
    for (std::size_t k = 0; k < kNames.size(); ++k) {
        if (!*flag(copy, k))
            continue;
        if (!out.empty())
            out += ',';
        out += kNames[k];
    }
    return out;
}

std::optional<MatchOptions> MatchOptions::parse(std::string_view names)
{
    MatchOptions options;
    // An empty list is rejected. An empty name inside a list, as in "case,", also fails, because
    // it is not in kNames.
    if (names.empty())
        return std::nullopt;
    std::size_t start = 0;
    // The `<=` lets the name after the last comma be read. For "case,order" the first pass reads
    // "case" and start becomes 5. find then fails, so comma is 10 and start becomes 11, which ends
    // the loop.
    while (start <= names.size()) {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        const std::string_view name = names.substr(start, comma - start);
        // "all" may be mixed with other names; repeated names do no harm.
        if (name == "all") {
            for (std::size_t k = 0; k < kNames.size(); ++k)
                *flag(options, k) = true;
        } else {
            const auto found = std::find(kNames.begin(), kNames.end(), name);
            if (found == kNames.end())
                return std::nullopt;
            *flag(options, std::size_t(found - kNames.begin())) = true;
        }
        start = comma + 1;
    }
    return options;
}

std::u16string prepareText(std::u16string_view text, const MatchOptions &options)
{
    if (!options.any())
        return std::u16string(text);
    std::u32string points = codePoints(text);
    // Folding comes before punctuation removal and the word split. A decomposed accent is
    // therefore stripped before any word is formed.
    if (options.ignoreCase || options.ignoreAccents)
        points = foldAndStrip(points, options);
    if (options.ignorePunctuation)
        std::erase_if(points, isPunctuationOrSymbol);
    // Sorting needs words, so ignoreOrder also joins them with single blanks. "Smith, John" loses
    // its comma above, becomes "John Smith" after the sort and then matches.
    if (options.ignoreSpaces || options.ignoreOrder) {
        std::vector<std::u32string> parts = words(points);
        if (options.ignoreOrder)
            std::sort(parts.begin(), parts.end());
        points.clear();
        for (const std::u32string &part : parts) {
            if (!points.empty())
                points.push_back(U' ');
            points += part;
        }
    }
    return utf16(points);
}

} // namespace veltrane::engine
