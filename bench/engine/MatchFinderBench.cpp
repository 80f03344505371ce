// One-against-many matching on the generated mixed texts in the within-one-range pattern: every text against all
// later texts at a threshold, on one or more threads; pairs considered per second, wall time and memory.
#include "BenchTexts.h"

#include "engine/MatchFinder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using veltrane::engine::MatchFinder;

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Prepared
{
    std::vector<std::u16string> texts;
    std::unique_ptr<MatchFinder> finder;
    double buildSeconds = 0;
    double finderMegabytes = 0;
};

const Prepared &prepared(std::size_t count)
{
    static std::map<std::size_t, Prepared> cache;
    auto it = cache.find(count);
    if (it == cache.end()) {
        Prepared p;
        p.texts = veltrane::bench::mixedTexts(count);
        const std::vector<std::u16string_view> views(p.texts.begin(), p.texts.end());
        const double before = residentMegabytes();
        const auto start = std::chrono::steady_clock::now();
        p.finder = std::make_unique<MatchFinder>(views);
        p.buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        p.finderMegabytes = residentMegabytes() - before;
        it = cache.emplace(count, std::move(p)).first;
    }
    return it->second;
}

// Each text against all later ones; args: text count, threads, threshold, portable path (0/1).
void withinOneRange(benchmark::State &state)
{
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const unsigned threads = static_cast<unsigned>(state.range(1));
    const int threshold = static_cast<int>(state.range(2));
    const Prepared &p = prepared(count);
    MatchFinder::setScalarPathForced(state.range(3) != 0);
    std::atomic<std::size_t> matches{0};
    for (auto _ : state) {
        matches = 0;
        const auto worker = [&](unsigned t) {
            std::vector<std::uint32_t> out;
            std::size_t found = 0;
            for (std::size_t k = t; k < count; k += threads) {
                out.clear();
                p.finder->findMatches(p.texts[k], threshold, static_cast<std::uint32_t>(k + 1), out);
                found += out.size();
            }
            matches += found;
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(worker, t);
        worker(0);
        for (auto &thread : pool)
            thread.join();
    }
    MatchFinder::setScalarPathForced(false);
    const double pairs = static_cast<double>(count) * static_cast<double>(count - 1) / 2.0;
    state.counters["pairs/s"] =
        benchmark::Counter(pairs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["matches"] = static_cast<double>(matches.load());
    state.counters["build_s"] = p.buildSeconds;
    state.counters["finder_MB"] = p.finderMegabytes;
}

} // namespace

BENCHMARK(withinOneRange)
    ->ArgNames({"texts", "threads", "percent", "portable"})
    ->Args({50000, 1, 75, 0})
    ->Args({50000, 2, 75, 0})
    ->Args({100000, 2, 75, 0})
    ->Args({50000, 1, 75, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
