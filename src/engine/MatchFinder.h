// One text against many: the indexes of the prepared texts whose score with a query reaches a number of hundredths.
// Built once per comparison; findMatches is const and may be called from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::engine {

class MatchFinder
{
public:
    // The texts are copied.
    explicit MatchFinder(const std::vector<std::u16string_view> &texts);
    ~MatchFinder();
    MatchFinder(const MatchFinder &) = delete;
    MatchFinder &operator=(const MatchFinder &) = delete;

    std::size_t size() const;
    std::u16string_view text(std::size_t index) const;

    // Appends to out, in no particular order, every index k >= firstCandidate whose score with query is at least
    // minHundredths (identical texts included: they score 100). minHundredths 0 matches everything; above 100,
    // nothing. A pair whose lengths add up to more than kMaxLengthSum is reported only when the two texts are
    // identical: scoring any other such pair raises the overflow error (scoreHundredths), which is the caller's to
    // raise where the measure calls for it.
    void findMatches(std::u16string_view query, int minHundredths, std::uint32_t firstCandidate,
                     std::vector<std::uint32_t> &out) const;

    // The SIMD path is taken when the processor has AVX2; forcing the portable path (which gives the same results)
    // lets tests and benchmarks run both on one machine. Affects every finder of the process.
    static void setScalarPathForced(bool forced);
    static bool usesAvx2();

private:
    struct Impl;
    Impl *impl_;
};

} // namespace veltrane::engine
