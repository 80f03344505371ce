// One-against-many matching on the generated mixed texts in the within-one-range pattern: every text against all
// later texts at a threshold, on one or more threads, the queries one at a time or in groups (as the comparison
// hands them over); pairs considered per second, wall time and memory.
#include "BenchTexts.h"

#include "engine/MatchFinder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using veltrane::engine::MatchFinder;

// The second field of /proc/self/statm is the resident page count, which is multiplied by the page
// size and given in MiB; if the file cannot be read, resident stays 0.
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

// Each text count is read and its finder built once, then reused by every run with that count. The
// build time and the growth in resident memory around construction are stored with it.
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
        // Moving p hands over the vector's buffer without moving its strings, and map nodes stay
        // put, so the text views given to the finder keep pointing at live text.
        it = cache.emplace(count, std::move(p)).first;
    }
    return it->second;
}

// Each text against all later ones; args: text count, threads, threshold, path (0 portable, 1 AVX2, 2 AVX-512),
// queries per call.
void withinOneRange(benchmark::State &state)
{
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const unsigned threads = static_cast<unsigned>(state.range(1));
    const int threshold = static_cast<int>(state.range(2));
    const auto path = static_cast<MatchFinder::Path>(state.range(3));
    const std::size_t group = static_cast<std::size_t>(state.range(4));
    const Prepared &p = prepared(count);
    // The finder was already built before the path is forced, so only the matching runs on the
    // forced path.
    if (!MatchFinder::forcePath(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    std::atomic<std::size_t> matches{0};
    for (auto _ : state) {
        matches = 0;
        // Thread t takes groups starting at t × group, stepping threads × group. With 2 threads
        // and groups of 64, thread 0 takes 0, 128, 256 and so on, and thread 1 takes 64, 192 and
        // so on.
        const auto worker = [&](unsigned t) {
            std::vector<std::vector<std::uint32_t>> lists(group);
            std::vector<MatchFinder::Request> requests;
            std::size_t found = 0;
            for (std::size_t start = t * group; start < count; start += threads * group) {
                requests.clear();
                for (std::size_t k = start; k < std::min(count, start + group); ++k) {
                    lists[k - start].clear();
                    // Passing k + 1 makes each query look only at later texts, so each unordered
                    // pair is considered once, as the pair count below assumes.
                    requests.push_back({p.texts[k], static_cast<std::uint32_t>(k + 1), &lists[k - start]});
                }
                p.finder->findMatches(requests, threshold);
                for (const auto &list : lists)
                    found += list.size();
            }
            // Each thread adds its total to the atomic once, after its last group.
            matches += found;
        };
        std::vector<std::thread> pool;
        // threads − 1 extra threads are started, and the calling thread runs share 0 itself.
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(worker, t);
        worker(0);
        for (auto &thread : pool)
            thread.join();
    }
    MatchFinder::forcePath(std::nullopt);
    // count × (count − 1) / 2 pairs per iteration: 50,000 texts give 1,249,975,000.
    const double pairs = static_cast<double>(count) * static_cast<double>(count - 1) / 2.0;
    state.counters["pairs/s"] =
        benchmark::Counter(pairs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["matches"] = static_cast<double>(matches.load());
    state.counters["build_s"] = p.buildSeconds;
    state.counters["finder_MB"] = p.finderMegabytes;
}

} // namespace

// Each configuration runs one pass, and UseRealTime makes the rate use wall time, so added threads
// show up as a higher rate.
BENCHMARK(withinOneRange)
    ->ArgNames({"texts", "threads", "percent", "path", "group"})
    ->Args({50000, 1, 75, 2, 1})
    ->Args({50000, 1, 75, 2, 64})
    ->Args({50000, 1, 75, 1, 64})
    ->Args({50000, 1, 75, 0, 64})
    ->Args({100000, 1, 75, 2, 1})
    ->Args({100000, 1, 75, 2, 64})
    ->Args({100000, 2, 75, 2, 64})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
