// The batched LCS kernel on each path: every pair of a set of 20-unit texts (generated texts joined by blanks, every
// other one a near copy of the one before), one thread, queries handed over in groups as the comparison does.
// Prints pairs per second per core for the portable, AVX2 and AVX-512 paths. The same for long texts (100 and 200
// units) through the long batches, beside the cached scorer taking them one pair at a time.
#include "BenchTexts.h"

#include "engine/MatchFinder.h"
#include "engine/Similarity.h"
#include "engine/detail/LongBatches.h"
#include "engine/detail/ScoreBounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using veltrane::engine::MatchFinder;

// Every iteration of allPairs counts kTexts × kTexts = 16,777,216 pairs.
constexpr std::size_t kTexts = 4096;
// Queries handed to findMatches per call; 4096 / 64 = 64 calls per iteration, and because kTexts
// is a multiple of kGroup the request loop never runs past the last text.
constexpr std::size_t kGroup = 64;

// Built once on the first call. The first 20,000 texts of the 50,000 set are joined into 4,096
// texts of exactly 20 units, and every odd-numbered text is the one before with 20 / 20 + 1 = 2
// units overwritten.
const std::vector<std::u16string> &texts()
{
    static const std::vector<std::u16string> all = veltrane::bench::longTexts(veltrane::bench::mixedTexts(50000, 20000),
                                                                              20, kTexts);
    return all;
}

// args: path (0 portable, 1 AVX2, 2 AVX-512), percentage.
void allPairs(benchmark::State &state)
{
    // The first argument is cast straight to the path enum, so 0, 1 and 2 must stay in the enum's
    // order of portable, AVX2 and AVX-512, as the registrations below assume.
    const auto path = static_cast<MatchFinder::Path>(state.range(0));
    const int threshold = static_cast<int>(state.range(1));
    state.SetLabel(MatchFinder::pathName(path));
    // A false answer means the processor cannot run the path, so the run is skipped instead of
    // measuring the wrong path.
    if (!MatchFinder::forcePath(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    // The views point into the static strings from texts(), which live until the program ends.
    const std::vector<std::u16string_view> views(texts().begin(), texts().end());
    const MatchFinder finder(views);
    // One result list per slot of a group, reused for every group; each is cleared before its
    // request so a list holds only the current query's matches.
    std::vector<std::vector<std::uint32_t>> lists(kGroup);
    std::vector<MatchFinder::Request> requests;
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (std::size_t start = 0; start < kTexts; start += kGroup) {
            requests.clear();
            for (std::size_t k = start; k < start + kGroup; ++k) {
                lists[k - start].clear();
                // The middle field is 0 here, while withinOneRange passes k + 1. The pair counter
                // below counts the full kTexts × kTexts.
                requests.push_back({views[k], 0, &lists[k - start]});
            }
            finder.findMatches(requests, threshold);
            // matches is reset at the top of each iteration, so the counter reports the matches of
            // the last pass only.
            for (const auto &list : lists)
                matches += list.size();
        }
    }
    MatchFinder::forcePath(std::nullopt);
    // kIsRate divides by the measured time, giving pairs per second over all iterations.
    state.counters["pairs/s"] = benchmark::Counter(double(kTexts) * double(kTexts) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["matches"] = double(matches);
}

namespace detail = veltrane::engine::detail;

// Gives 1024 × 1024 = 1,048,576 pairs per iteration of the long benchmarks.
constexpr std::size_t kLongTexts = 1024;
// Long batches a stretch holds: about 150 KB of vectors and maps at 200 units.
constexpr std::size_t kLongStretchBatches = 8;

// Built lazily, once per length. The array is indexed by the length itself, so a length above
// detail::kMaxLongBatched would index past its end; the registrations use only 100 and 200.
const std::vector<std::u16string> &longTexts(std::size_t length)
{
    static std::vector<std::u16string> sets[detail::kMaxLongBatched + 1];
    if (sets[length].empty())
        sets[length] = veltrane::bench::longTexts(veltrane::bench::mixedTexts(50000, 20000), length, kLongTexts);
    return sets[length];
}

// args: path (0 portable, 1 AVX2, 2 AVX-512), length, percentage.
void longPairs(benchmark::State &state)
{
    const auto path = static_cast<MatchFinder::Path>(state.range(0));
    const std::size_t length = static_cast<std::size_t>(state.range(1));
    state.SetLabel(MatchFinder::pathName(path));
    // The scan function is picked directly instead of through forcePath. That is why the processor
    // check below is needed for AVX2 and AVX-512, while the scalar scan always runs.
    const auto scan = path == MatchFinder::Path::Avx512 ? detail::scanLongBatchesAvx512
                      : path == MatchFinder::Path::Avx2 ? detail::scanLongBatchesAvx2
                                                        : detail::scanLongBatchesScalar;
    if ((path == MatchFinder::Path::Avx512 && !detail::avx512Available()) ||
        (path == MatchFinder::Path::Avx2 && !detail::avx2Available())) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const std::vector<std::u16string> &all = longTexts(length);

    // Units numbered densely, most frequent first, as the matcher numbers them.
    std::vector<std::uint32_t> unitId;
    // unitId is indexed by the UTF-16 unit value itself (unitId[c] below), and the returned count
    // is the number of ids handed out.
    const std::uint32_t unitCount = detail::numberUnits(all, unitId);

    detail::BatchStore store;
    // Ids at or above directIds mark a query as having rare units (hasRare below); the limit is
    // capped at kDirectIdLimit.
    store.directIds = std::min(unitCount + 1, detail::kDirectIdLimit);
    // An identity list, so every one of the 1024 texts is a candidate for every query.
    std::vector<std::uint32_t> group(all.size());
    for (std::uint32_t k = 0; k < group.size(); ++k)
        group[k] = k;
    std::vector<detail::CandidateBatch> batches;
    std::vector<std::uint32_t> local(unitCount + 1, 0);
    detail::buildLongBatches(
        length, group, [&](std::uint32_t k) { return std::u16string_view(all[k]); }, unitId, store, batches, local);

    // The ids are kept in their own vectors because each query stores only a pointer and a count
    // into them; they must not be resized after the pointers are taken.
    std::vector<std::vector<std::uint32_t>> ids(all.size());
    std::vector<detail::BatchQuery> queries(all.size());
    for (std::size_t k = 0; k < all.size(); ++k) {
        for (char16_t c : all[k]) {
            ids[k].push_back(unitId[c]);
            queries[k].hasRare |= unitId[c] >= store.directIds;
        }
        queries[k].ids = ids[k].data();
        queries[k].idCount = ids[k].size();
        queries[k].laneBits = detail::longLaneBitsFor(length);
        // The required LCS is worked out from the combined length of both texts (400 units at
        // length 200) and the percentage argument.
        queries[k].needed = static_cast<int>(detail::requiredLcs(static_cast<long long>(2 * length),
                                                                     static_cast<int>(state.range(2))));
    }
    std::vector<std::uint32_t> found;
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (std::size_t start = 0; start < all.size(); start += kGroup) {
            // The stretches are walked outside the query loop, so all 64 queries of a group scan
            // one stretch before the next stretch is touched.
            for (std::size_t stretch = 0; stretch < batches.size(); stretch += kLongStretchBatches) {
                // The last stretch may be short: 20 batches are scanned as 8, 8 and 4.
                const std::size_t count = std::min(kLongStretchBatches, batches.size() - stretch);
                for (std::size_t k = start; k < std::min(all.size(), start + kGroup); ++k) {
                    found.clear();
                    scan(store, batches.data() + stretch, count, group.data(), 0, queries[k], found);
                    matches += found.size();
                }
            }
        }
    }
    // Self-pairs are included, so the count matches longPairsOneByOne on the same set.
    state.counters["pairs/s"] = benchmark::Counter(double(all.size()) * double(all.size()) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["matches"] = double(matches);
}

// args: length, percentage. The same pairs one at a time, each query prepared once.
void longPairsOneByOne(benchmark::State &state)
{
    // Each query's CachedScorer is built once and reused against all 1024 candidates, so its
    // preparation cost is spread over them.
    const std::vector<std::u16string> &all = longTexts(static_cast<std::size_t>(state.range(0)));
    const int threshold = static_cast<int>(state.range(1));
    state.SetLabel("one pair at a time");
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const std::u16string &query : all) {
            const veltrane::engine::CachedScorer scorer(query);
            for (const std::u16string &candidate : all)
                matches += scorer.reaches(candidate, threshold);
        }
    }
    state.counters["pairs/s"] = benchmark::Counter(double(all.size()) * double(all.size()) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["matches"] = double(matches);
}

} // namespace

// ArgsProduct gives 3 × 2 = 6 runs here, 12 for longPairs and 4 for longPairsOneByOne, each
// measured for at least one second.
BENCHMARK(allPairs)
    ->ArgNames({"path", "percent"})
    ->ArgsProduct({{0, 1, 2}, {75, 50}})
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(longPairs)
    ->ArgNames({"path", "length", "percent"})
    ->ArgsProduct({{0, 1, 2}, {100, 200}, {75, 50}})
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(longPairsOneByOne)
    ->ArgNames({"length", "percent"})
    ->ArgsProduct({{100, 200}, {75, 50}})
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
