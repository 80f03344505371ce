// One-against-many matching. Placeholder: scores every candidate with the pair scorer.
#include "MatchFinder.h"

#include "Similarity.h"

namespace veltrane::engine {

struct MatchFinder::Impl
{
    std::vector<std::u16string> texts;
};

MatchFinder::MatchFinder(const std::vector<std::u16string_view> &texts) : impl_(new Impl)
{
    impl_->texts.assign(texts.begin(), texts.end());
}

MatchFinder::~MatchFinder()
{
    delete impl_;
}

std::size_t MatchFinder::size() const
{
    return impl_->texts.size();
}

std::u16string_view MatchFinder::text(std::size_t index) const
{
    return impl_->texts[index];
}

void MatchFinder::findMatches(std::u16string_view query, int minHundredths, std::uint32_t firstCandidate,
                              std::vector<std::uint32_t> &out) const
{
    if (minHundredths > 100)
        return;
    for (std::uint32_t k = firstCandidate; k < impl_->texts.size(); ++k)
        if (minHundredths <= 0 || scoreHundredths(query, impl_->texts[k]) >= minHundredths)
            out.push_back(k);
}

} // namespace veltrane::engine
