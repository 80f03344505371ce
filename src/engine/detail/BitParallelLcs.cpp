// The bit-parallel LCS passes: one word, several words, with and without a cut-off.
#include "BitParallelLcs.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace veltrane::engine::detail {

namespace {

// How often the cut-off passes look at the common length found so far.
constexpr std::size_t kCheckEvery = 8;

struct OneWordLookup
{
    const std::uint64_t *narrow;
    const std::uint64_t *wide;
    const WideUnitMap *map;

    // Units below 256 index the narrow rows directly. Other units index the wide rows with what
    // the map finds for them.
    std::uint64_t operator()(char16_t c) const { return c < 256 ? narrow[c] : wide[map->find(c)]; }
};

OneWordLookup oneWordLookup(const PatternTable &table)
{
    return OneWordLookup{table.narrowRows(), table.wideRows(), &table.wideMap()};
}

// v += pm-selected bits across the words, with the carry running from word 0 upwards.
inline void blockStep(std::uint64_t *v, const std::uint64_t *pm, std::size_t words)
{
    // The carry is at most 1. If x + carry overflows, sum is 0, so adding u cannot overflow as
    // well.
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t x = v[w];
        const std::uint64_t u = x & pm[w];
        std::uint64_t sum;
        const bool c1 = __builtin_add_overflow(x, carry, &sum);
        const bool c2 = __builtin_add_overflow(sum, u, &sum);
        // Each zero bit of v stands for one pattern position matched so far, so the LCS is the
        // count of zero bits.
        v[w] = sum | (x - u);
        carry = static_cast<std::uint64_t>(c1 | c2);
    }
}

inline int blockZeroBits(const std::uint64_t *v, std::size_t words)
{
    int count = 0;
    for (std::size_t w = 0; w < words; ++w)
        count += zeroBits(v[w]);
    return count;
}

// Small stack copy of the wide units of a pattern of at most 64 units.
struct SmallWideMap
{
    // 128 slots for at most 64 keys keep the table at most half full, so probing always reaches an
    // empty slot. The hash keeps the top 7 bits of a 32-bit product, giving 0..127.
    static constexpr std::size_t kSlots = 128;
    char16_t keys[kSlots];
    std::uint64_t bits[kSlots];

    static std::size_t hash(char16_t c) { return (static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> 25; }

    // Key 0 marks an empty slot. Only units of 256 and above are added, so a real key is never 0.
    void clear() { std::memset(keys, 0, sizeof keys); }
    void add(char16_t c, std::uint64_t bit)
    {
        std::size_t slot = hash(c);
        while (keys[slot] != 0 && keys[slot] != c)
            slot = (slot + 1) & (kSlots - 1);
        if (keys[slot] == 0) {
            keys[slot] = c;
            bits[slot] = 0;
        }
        bits[slot] |= bit;
    }
    std::uint64_t find(char16_t c) const
    {
        std::size_t slot = hash(c);
        for (;;) {
            if (keys[slot] == c)
                return bits[slot];
            if (keys[slot] == 0)
                return 0;
            slot = (slot + 1) & (kSlots - 1);
        }
    }
};

// The LCS of a pattern of 1..64 units and a text, building the pattern's vectors on the stack. Only the entries of
// units that occur in either text are written, which costs less than clearing the whole table for short texts.
int lcsShortPattern(std::u16string_view pattern, std::u16string_view text)
{
    // The array is left uninitialised. Only the entries of units in the text or the pattern are
    // zeroed, and the scan below reads no others.
    std::uint64_t narrow[256];
    for (char16_t c : text)
        if (c < 256)
            narrow[c] = 0;
    bool anyWide = false;
    for (char16_t c : pattern) {
        if (c < 256)
            narrow[c] = 0;
        else
            anyWide = true;
    }
    SmallWideMap wide;
    // The map is cleared only when some pattern unit is 256 or above.
    if (anyWide)
        wide.clear();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c < 256)
            narrow[c] |= bit;
        else
            wide.add(c, bit);
    }
    // All ones: nothing is matched yet. Bits above the pattern length stay set, because their rows
    // are zero.
    std::uint64_t v = ~std::uint64_t{0};
    if (anyWide) {
        for (char16_t c : text)
            v = lcsStep(v, c < 256 ? narrow[c] : wide.find(c));
    } else {
        for (char16_t c : text)
            v = lcsStep(v, c < 256 ? narrow[c] : 0);
    }
    return zeroBits(v);
}

} // namespace

int lcsOneWord(const PatternTable &table, std::u16string_view text)
{
    const OneWordLookup pm = oneWordLookup(table);
    std::uint64_t v = ~std::uint64_t{0};
    // Without wide units, a unit of 256 or above in the text matches nothing, so its row is 0 and
    // the map is not searched.
    if (table.wideMap().empty()) {
        for (char16_t c : text)
            v = lcsStep(v, c < 256 ? pm.narrow[c] : 0);
    } else {
        for (char16_t c : text)
            v = lcsStep(v, pm(c));
    }
    return zeroBits(v);
}

int lcsBlocks(const PatternTable &table, std::u16string_view text)
{
    const std::size_t words = table.words();
    // A single word goes to the cheaper path.
    if (words == 1)
        return lcsOneWord(table, text);
    std::vector<std::uint64_t> v(words, ~std::uint64_t{0});
    for (char16_t c : text)
        blockStep(v.data(), table.row(c), words);
    return blockZeroBits(v.data(), words);
}

bool lcsReachesOneWord(const PatternTable &table, std::u16string_view text, int needed)
{
    if (needed <= 0)
        return true;
    const OneWordLookup pm = oneWordLookup(table);
    const std::size_t n = text.size();
    std::uint64_t v = ~std::uint64_t{0};
    std::size_t i = 0;
    while (i < n) {
        const std::size_t end = std::min(n, i + kCheckEvery);
        for (; i < end; ++i)
            v = lcsStep(v, pm(text[i]));
        const int found = zeroBits(v);
        if (found >= needed)
            return true;
        // Each remaining unit adds at most one to the LCS. With 3 found, 4 units left and 8
        // needed, 7 < 8, so the pass stops.
        if (found + static_cast<long long>(n - i) < needed)
            return false;
    }
    // This is reached only for an empty text, since the last block already returns.
    return false;
}

bool lcsReachesBlocks(const PatternTable &table, std::u16string_view text, int needed)
{
    const std::size_t words = table.words();
    if (words == 1)
        return lcsReachesOneWord(table, text, needed);
    if (needed <= 0)
        return true;
    const std::size_t n = text.size();
    std::vector<std::uint64_t> v(words, ~std::uint64_t{0});
    std::size_t i = 0;
    while (i < n) {
        const std::size_t end = std::min(n, i + kCheckEvery);
        for (; i < end; ++i)
            blockStep(v.data(), table.row(text[i]), words);
        const int found = blockZeroBits(v.data(), words);
        if (found >= needed)
            return true;
        if (found + static_cast<long long>(n - i) < needed)
            return false;
    }
    return false;
}

int lcsOfPair(std::u16string_view a, std::u16string_view b)
{
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t prefix = 0;
    // A common prefix and suffix belong to the LCS as they stand. The suffix is bounded by shorter
    // - prefix, so the two never overlap. For "abcxd" and "abyd", the prefix is 2 and the suffix
    // 1, and the middles "cx" and "y" share nothing, so the result is 3.
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const int affix = static_cast<int>(prefix + suffix);
    a = a.substr(prefix, a.size() - prefix - suffix);
    b = b.substr(prefix, b.size() - prefix - suffix);
    if (a.empty() || b.empty())
        return affix;
    // The shorter text becomes the pattern, so that at 64 units or fewer it fits one word.
    const std::u16string_view pattern = a.size() <= b.size() ? a : b;
    const std::u16string_view text = a.size() <= b.size() ? b : a;
    if (pattern.size() <= 64)
        return affix + lcsShortPattern(pattern, text);
    return affix + lcsBlocks(PatternTable(pattern), text);
}

} // namespace veltrane::engine::detail
