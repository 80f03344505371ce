// The survey: every pair that reaches the lowest percentage is found once (the finder, as a comparison at that
// percentage does), scored exactly, and each cell keeps, for every percentage, the first partner in range order that
// reaches it. The run's marking rules then give the counts without marking anything.
#include "Survey.h"

#include "CompareSteps.h"
#include "MatchFinder.h"
#include "Similarity.h"
#include "host/ErrorTrap.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>
#include <thread>
#include <unordered_map>

namespace veltrane::engine {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Distinct texts of a range and the cells that carry each, ascending.
struct Texts
{
    std::vector<std::u16string_view> text;
    std::vector<std::uint32_t> of;                   // cell -> distinct text
    std::vector<std::vector<std::uint32_t>> cellsOf; // distinct text -> its cells

    explicit Texts(const detail::CollectedRange &cells)
    {
        std::unordered_map<std::u16string_view, std::uint32_t> index;
        of.resize(cells.texts.size());
        for (std::size_t k = 0; k < cells.texts.size(); ++k) {
            auto [it, added] = index.emplace(cells.texts[k], std::uint32_t(text.size()));
            if (added) {
                text.push_back(cells.texts[k]);
                cellsOf.emplace_back();
            }
            of[k] = it->second;
            cellsOf[it->second].push_back(std::uint32_t(k));
        }
    }
};

struct Match
{
    std::uint32_t other; // distinct text of the other range (or the same one)
    int hundredths;
};

// For every distinct text of `queries`, its distinct partners among `candidates` that reach minHundredths, with the
// exact score, best first. Pairs too long for the measure are left out (a run reports them and marks nothing for
// them). With the same texts on both sides (one range) each pair is scored once and entered for both of its texts.
std::vector<std::vector<Match>> matchLists(const Texts &queries, const Texts &candidates, int minHundredths,
                                          unsigned jobs)
{
    std::vector<std::vector<Match>> lists(queries.text.size());
    if (candidates.text.empty())
        return lists;
    const bool symmetric = &queries == &candidates;
    const MatchFinder finder(candidates.text);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        std::vector<std::uint32_t> found;
        for (std::size_t u = next++; u < queries.text.size(); u = next++) {
            found.clear();
            finder.findMatches(queries.text[u], minHundredths, symmetric ? std::uint32_t(u) : 0, found);
            const CachedScorer scorer(queries.text[u]);
            for (std::uint32_t v : found) {
                const std::u16string_view other = candidates.text[v];
                if (other.size() + queries.text[u].size() > kMaxLengthSum && other != queries.text[u])
                    continue;
                lists[u].push_back({v, scorer.hundredths(other)});
            }
        }
    };
    if (jobs == 0)
        jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < jobs; ++k)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
    if (symmetric) {
        // Each pair u < v was found from u only: enter it for v as well.
        std::vector<std::size_t> own(lists.size());
        for (std::size_t u = 0; u < lists.size(); ++u)
            own[u] = lists[u].size();
        for (std::size_t u = 0; u < lists.size(); ++u)
            for (std::size_t m = 0; m < own[u]; ++m)
                if (lists[u][m].other != u)
                    lists[lists[u][m].other].push_back({std::uint32_t(u), lists[u][m].hundredths});
    }
    for (std::vector<Match> &list : lists)
        std::sort(list.begin(), list.end(), [](const Match &a, const Match &b) { return a.hundredths > b.hundredths; });
    return lists;
}

bool unfilled(const detail::CollectedRange &cells, std::size_t k)
{
    return k >= cells.fills.size() || !cells.fills[k] || *cells.fills[k] == host::xl::None;
}

// For each percentage index t (threshold thresholds[t]) and each cell of `cells`: the first partner cell (in range
// order) whose score reaches it, or kNone. sameRange: a cell is not its own partner.
std::vector<std::vector<std::uint32_t>> firstPartners(const Texts &cells, const Texts &partners,
                                                      const std::vector<std::vector<Match>> &lists,
                                                      const std::vector<int> &thresholds, bool sameRange)
{
    std::vector<std::vector<std::uint32_t>> first(thresholds.size(), std::vector<std::uint32_t>(cells.of.size(), kNone));
    for (std::size_t u = 0; u < lists.size(); ++u) {
        const std::vector<std::uint32_t> &own = cells.cellsOf[u];
        // The smallest partner cell over the matches reaching each threshold; for the same text in one range, the
        // two smallest cells, so a cell can be left out of its own partners.
        std::uint32_t best = kNone, sameFirst = kNone, sameSecond = kNone;
        std::size_t m = 0;
        for (std::size_t t = thresholds.size(); t-- > 0;) {
            for (; m < lists[u].size() && lists[u][m].hundredths >= thresholds[t]; ++m) {
                const std::vector<std::uint32_t> &theirs = partners.cellsOf[lists[u][m].other];
                if (sameRange && lists[u][m].other == u) {
                    sameFirst = theirs[0];
                    sameSecond = theirs.size() > 1 ? theirs[1] : kNone;
                } else {
                    best = std::min(best, theirs[0]);
                }
            }
            for (std::uint32_t c : own) {
                std::uint32_t partner = best;
                if (sameFirst != kNone)
                    partner = std::min(partner, c == sameFirst ? sameSecond : sameFirst);
                first[t][c] = partner;
            }
        }
    }
    return first;
}

} // namespace

std::vector<SurveyRow> surveyPercentages(const SurveyInput &input, MessageSink &messages, const AppConfig &config)
{
    ErrorTrap trap(locationTag("Excel", "Survey"), messages, config);
    const bool between = input.range2 != nullptr;
    detail::CollectedRange cells1 =
        detail::collectTrapped(trap, input.range1, between ? detail::kCollectRange1 : detail::kCollectWithin, true,
                               !between);
    detail::prepareCollected(cells1, input.options);
    detail::CollectedRange cells2;
    if (between) {
        cells2 = detail::collectTrapped(trap, *input.range2, detail::kCollectRange2, true);
        detail::prepareCollected(cells2, input.options);
    }

    std::vector<int> thresholds;
    for (int p = input.from; p <= input.to; ++p)
        thresholds.push_back(minimumHundredths(float(p)));
    std::vector<SurveyRow> rows(thresholds.size());
    for (std::size_t t = 0; t < rows.size(); ++t)
        rows[t].percent = input.from + int(t);
    if (thresholds.empty())
        return rows;

    const Texts texts1(cells1);
    if (!between) {
        const auto lists = matchLists(texts1, texts1, thresholds.front(), input.jobs);
        const auto first = firstPartners(texts1, texts1, lists, thresholds, true);
        for (std::size_t t = 0; t < thresholds.size(); ++t) {
            std::set<std::uint32_t> leaders;
            for (std::uint32_t c = 0; c < texts1.of.size(); ++c) {
                if (first[t][c] == kNone || !unfilled(cells1, c))
                    continue;
                ++rows[t].cells;
                leaders.insert(std::min(c, first[t][c]));
            }
            rows[t].groups = leaders.size();
        }
        return rows;
    }

    const Texts texts2(cells2);
    // Second-range cells by their first first-range partner; first-range cells by their second-range matches.
    const auto lists2 = matchLists(texts2, texts1, thresholds.front(), input.jobs);
    const auto first2 = firstPartners(texts2, texts1, lists2, thresholds, false);
    const auto lists1 = matchLists(texts1, texts2, thresholds.front(), input.jobs);
    for (std::size_t t = 0; t < thresholds.size(); ++t) {
        std::set<std::uint32_t> leaders;
        for (std::uint32_t j = 0; j < texts2.of.size(); ++j) {
            if (first2[t][j] == kNone || !unfilled(cells2, j))
                continue;
            ++rows[t].cells;
            leaders.insert(first2[t][j]);
        }
        rows[t].groups = leaders.size();
        for (std::uint32_t i = 0; i < texts1.of.size(); ++i) {
            const std::vector<Match> &matches = lists1[texts1.of[i]];
            if (matches.empty() || matches.front().hundredths < thresholds[t])
                continue;
            if (unfilled(cells1, i)) {
                ++rows[t].cells;
                continue;
            }
            // A filled first-range cell takes the fill of a partner that has one when their pair comes up: a
            // partner filled before the run, or one an earlier first-range cell framed.
            bool takesFill = false;
            for (const Match &match : matches) {
                if (match.hundredths < thresholds[t])
                    break;
                for (std::uint32_t j : texts2.cellsOf[match.other]) {
                    if (!unfilled(cells2, j) || first2[t][j] < i) {
                        takesFill = true;
                        break;
                    }
                }
                if (takesFill)
                    break;
            }
            rows[t].cells += takesFill;
        }
    }
    return rows;
}

} // namespace veltrane::engine
