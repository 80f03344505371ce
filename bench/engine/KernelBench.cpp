// The batched LCS kernel on each path: every pair of a set of 20-unit texts (generated texts joined by blanks, every
// other one a near copy of the one before), one thread, queries handed over in groups as the comparison does.
// Prints pairs per second per core for the portable, AVX2 and AVX-512 paths.
#include "BenchTexts.h"

#include "engine/MatchFinder.h"

#include <benchmark/benchmark.h>

namespace {

using veltrane::engine::MatchFinder;

constexpr std::size_t kTexts = 4096;
constexpr std::size_t kGroup = 64;

const std::vector<std::u16string> &texts()
{
    static const std::vector<std::u16string> all = veltrane::bench::longTexts(veltrane::bench::mixedTexts(50000, 20000),
                                                                              20, kTexts);
    return all;
}

// args: path (0 portable, 1 AVX2, 2 AVX-512), percentage.
void allPairs(benchmark::State &state)
{
    const auto path = static_cast<MatchFinder::Path>(state.range(0));
    const int threshold = static_cast<int>(state.range(1));
    state.SetLabel(MatchFinder::pathName(path));
    if (!MatchFinder::forcePath(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const std::vector<std::u16string_view> views(texts().begin(), texts().end());
    const MatchFinder finder(views);
    std::vector<std::vector<std::uint32_t>> lists(kGroup);
    std::vector<MatchFinder::Request> requests;
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (std::size_t start = 0; start < kTexts; start += kGroup) {
            requests.clear();
            for (std::size_t k = start; k < start + kGroup; ++k) {
                lists[k - start].clear();
                requests.push_back({views[k], 0, &lists[k - start]});
            }
            finder.findMatches(requests, threshold);
            for (const auto &list : lists)
                matches += list.size();
        }
    }
    MatchFinder::forcePath(std::nullopt);
    state.counters["pairs/s"] = benchmark::Counter(double(kTexts) * double(kTexts) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["matches"] = double(matches);
}

} // namespace

BENCHMARK(allPairs)
    ->ArgNames({"path", "percent"})
    ->ArgsProduct({{0, 1, 2}, {75, 50}})
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
