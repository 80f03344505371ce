// Pairs per second of the similarity scorers: the reference table, the fast pair scorer, the cached scorer and its
// cut-off form at 75 percent, on the generated mixed texts and on long texts; the speed-up over the reference is
// printed at the end.
#include "BenchTexts.h"

#include "engine/Similarity.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using veltrane::engine::CachedScorer;

struct PairSet
{
    std::vector<std::u16string> queries;
    std::vector<std::u16string> candidates;
};

// Built once. The 256 queries step through the set by 7919 modulo its size (query 2 is text
// 15,838), and the candidates are texts 10,000 to 14,999.
const PairSet &mixedPairs()
{
    static const PairSet set = [] {
        const auto texts = veltrane::bench::mixedTexts(50000);
        PairSet s;
        // Queries spread over the set; candidates a contiguous block, as in a range.
        for (std::size_t i = 0; i < 256; ++i)
            s.queries.push_back(texts[(i * 7919) % texts.size()]);
        s.candidates.assign(texts.begin() + 10000, texts.begin() + 15000);
        return s;
    }();
    return set;
}

// 116 long texts of the given length: the first 16 become the queries and the other 100 the
// candidates. Each set is kept by length.
const PairSet &longPairs(std::size_t length)
{
    static std::map<std::size_t, PairSet> sets;
    auto it = sets.find(length);
    if (it == sets.end()) {
        const auto source = veltrane::bench::mixedTexts(50000, 5000);
        const auto texts = veltrane::bench::longTexts(source, length, 116);
        PairSet s;
        s.queries.assign(texts.begin(), texts.begin() + 16);
        s.candidates.assign(texts.begin() + 16, texts.end());
        it = sets.emplace(length, std::move(s)).first;
    }
    return it->second;
}

enum class Scorer { Reference, Plain, Cached, CutOff75 };

// One iteration scores one query against every candidate.
void scorePairs(benchmark::State &state, Scorer scorer, const PairSet *set)
{
    // q cycles through the queries, so successive iterations score different queries against the
    // same candidates.
    std::size_t q = 0;
    std::size_t pairs = 0;
    for (auto _ : state) {
        const std::u16string &query = set->queries[q++ % set->queries.size()];
        int sum = 0;
        switch (scorer) {
        case Scorer::Reference:
            for (const auto &candidate : set->candidates)
                sum += static_cast<int>(veltrane::engine::referenceCompareCellTexts(query, candidate) * 100.0f);
            break;
        case Scorer::Plain:
            for (const auto &candidate : set->candidates)
                sum += veltrane::engine::scoreHundredths(query, candidate);
            break;
        case Scorer::Cached: {
            // The CachedScorer is built inside the iteration, so its preparation cost is part of
            // each query's time.
            const CachedScorer cached(query);
            for (const auto &candidate : set->candidates)
                sum += cached.hundredths(candidate);
            break;
        }
        case Scorer::CutOff75: {
            const CachedScorer cached(query);
            for (const auto &candidate : set->candidates)
                sum += cached.reaches(candidate, 75) ? 1 : 0;
            break;
        }
        }
        // Keeps sum alive so the scoring loops cannot be optimised away.
        benchmark::DoNotOptimize(sum);
        pairs += set->candidates.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(pairs));
    // pairs totals every iteration's candidates, and kIsRate divides it by the elapsed time.
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
}

// Collects pairs per second and prints each scorer's speed-up over the reference on the same texts.
class SpeedUpReporter : public benchmark::ConsoleReporter
{
public:
    // Only plain iteration runs are recorded, not aggregate rows, keyed by full benchmark name; a
    // later run with the same name replaces the earlier rate.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto it = run.counters.find("pairs/s");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                rates_[run.benchmark_name()] = it->second.value;
        }
    }
    // Each name's data part after the first slash pairs it with the reference on the same texts.
    // For example, "Cached/long200" is divided by "Reference/long200", and the reference rows
    // themselves are skipped.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nSpeed-up over the reference table (pairs per second, one thread):\n");
        for (const auto &[name, rate] : rates_) {
            const std::size_t slash = name.find('/');
            const std::string data = name.substr(slash + 1);
            const auto reference = rates_.find("Reference/" + data);
            if (reference == rates_.end() || name.rfind("Reference/", 0) == 0)
                continue;
            std::printf("  %-24s %12.0f pairs/s  x%.1f\n", name.c_str(), rate, rate / reference->second);
        }
    }

private:
    std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const struct
    {
        const char *name;
        Scorer scorer;
    } scorers[] = {{"Reference", Scorer::Reference},
                   {"Plain", Scorer::Plain},
                   {"Cached", Scorer::Cached},
                   {"CutOff75", Scorer::CutOff75}};
    for (const auto &s : scorers) {
        // Four scorers × three text sets give 12 benchmarks. The long sets are built here, at
        // registration, and the pointers stay valid because map nodes do not move.
        benchmark::RegisterBenchmark((std::string(s.name) + "/mixed").c_str(), scorePairs, s.scorer, &mixedPairs())
            ->Unit(benchmark::kMillisecond);
        for (std::size_t length : {200, 2000})
            benchmark::RegisterBenchmark((std::string(s.name) + "/long" + std::to_string(length)).c_str(), scorePairs,
                                         s.scorer, &longPairs(length))
                ->Unit(benchmark::kMillisecond);
    }
    // Replaces the default console output, so the speed-up table is printed after the usual
    // results.
    SpeedUpReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
