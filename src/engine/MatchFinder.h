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
    // The texts are copied. Each must be within the measure's 16-bit limits.
    explicit MatchFinder(const std::vector<std::u16string_view> &texts);
    ~MatchFinder();
    MatchFinder(const MatchFinder &) = delete;
    MatchFinder &operator=(const MatchFinder &) = delete;

    std::size_t size() const;
    std::u16string_view text(std::size_t index) const;

    // Appends to out, in no particular order, every index k >= firstCandidate whose score with query is at least
    // minHundredths (identical texts included: they score 100). minHundredths 0 matches everything; above 100,
    // nothing.
    void findMatches(std::u16string_view query, int minHundredths, std::uint32_t firstCandidate,
                     std::vector<std::uint32_t> &out) const;

private:
    struct Impl;
    Impl *impl_;
};

} // namespace veltrane::engine
