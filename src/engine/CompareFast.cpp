// The fast pair loops. They make the same host calls that matter, in the same order, as the plain loops:
//
// - Each distinct text is scored once against the distinct texts it has to meet (MatchFinder: batched bit-parallel
//   scans, length bound), on worker threads, a block of outer cells at a time; the main thread then walks the outer
//   cells in order and applies their matches to an exact in-memory copy of the cells' fill states, issuing the host
//   writes in sequence, while the workers score the next block. Memory holds two blocks' matches, never all pairs.
// - A cell known to be filled is not read; any other cell is read from the host at its test, as the plain loop does.
// - One range: while the percentage is the one the call started with and every highlight filled its cell, a cell
//   only meets partners after it (an earlier partner already marked both) and a repeated text adds nothing (its
//   first occurrence marked everything it matches). Cells whose fill could not be read, a failed write, or a new
//   percentage end that shortcut: from then on every outer cell meets all its partners.
// - Pairs whose lengths add up beyond the measure's 16-bit limit are scored one by one in their place, so their
//   overflow reports come where the plain loop gives them.
// - The window is given a turn (and the percentage read again) between outer cells, on a time slice.
#include "CompareSteps.h"
#include "MatchFinder.h"
#include "Similarity.h"
#include "detail/CandidateBatches.h"
#include "detail/LongBatches.h"
#include "detail/ScoreBounds.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace veltrane::engine::detail {

namespace {

using host::xl::None;
constexpr std::size_t kMaxSum = kMaxLengthSum;

// Runs the items of a block on the worker threads and the calling thread. One block at a time: start hands it to
// the workers and returns, so the caller can do other work meanwhile; finish waits for it.
class WorkerPool
{
public:
    explicit WorkerPool(unsigned threads)
    {
        for (unsigned k = 0; k < threads; ++k)
            workers_.emplace_back([this] { loop(); });
    }
    ~WorkerPool()
    {
        abandon();
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : workers_)
            t.join();
    }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Hands body(0) .. body(count - 1) to the workers and returns at once; body must live until finish.
    void start(std::size_t count, const std::function<void(std::size_t)> &body)
    {
        {
            std::lock_guard lock(mutex_);
            body_ = &body;
            count_ = count;
            next_ = 0;
            active_ = workers_.size();
            error_ = nullptr;
            ++generation_;
        }
        started_ = true;
        startedAt_ = finishedAt_ = std::chrono::steady_clock::now();
        wake_.notify_all();
    }

    // Waits until every item of the block started is done and rethrows the first error of an item. Without a pause
    // the calling thread takes items too. With one, it only waits for the workers, and lets pause run each time it
    // has waited `step`, so it is never held longer than that; an error from pause (a stop) drops the items not
    // started, waits for the running ones and is rethrown.
    void finish(const std::function<void()> &pause = {}, std::chrono::milliseconds step = {})
    {
        if (!started_)
            return;
        started_ = false;
        const bool waitOnly = pause && !workers_.empty();
        std::unique_lock lock(mutex_);
        if (waitOnly) {
            while (!done_.wait_for(lock, step, [&] { return active_ == 0; })) {
                lock.unlock();
                try {
                    pause();
                } catch (...) {
                    next_.store(count_);
                    lock.lock();
                    done_.wait(lock, [&] { return active_ == 0; });
                    body_ = nullptr;
                    throw;
                }
                lock.lock();
            }
        } else {
            lock.unlock();
            work();
            lock.lock();
            done_.wait(lock, [&] { return active_ == 0; });
            finishedAt_ = std::max(finishedAt_, std::chrono::steady_clock::now());
        }
        body_ = nullptr;
        if (error_)
            std::rethrow_exception(error_);
    }

    // The seconds from the last start until its last item was done.
    double lastSeconds() const { return std::chrono::duration<double>(finishedAt_ - startedAt_).count(); }

    // Drops the items of a block started and not yet taken and waits for the running ones.
    void abandon()
    {
        if (!started_)
            return;
        started_ = false;
        next_.store(count_);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return active_ == 0; });
        body_ = nullptr;
    }

private:
    void loop()
    {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_)
                    return;
                seen = generation_;
            }
            work();
            std::lock_guard lock(mutex_);
            if (--active_ == 0) {
                finishedAt_ = std::chrono::steady_clock::now();
                done_.notify_all();
            }
        }
    }
    void work()
    {
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= count_)
                return;
            try {
                (*body_)(k);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!error_)
                    error_ = std::current_exception();
            }
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)> *body_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t active_ = 0;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
    bool started_ = false;
    std::chrono::steady_clock::time_point startedAt_, finishedAt_;
    std::exception_ptr error_;
};

unsigned threadCount(unsigned jobs)
{
    if (jobs == 0)
        jobs = std::max(1u, std::thread::hardware_concurrency());
    return jobs;
}

// The distinct texts of a range, numbered in order of first occurrence, and where each occurs.
struct Distinct
{
    std::vector<std::uint32_t> of;           // cell -> distinct text
    std::vector<std::u16string_view> text;   // distinct text -> text
    std::vector<std::uint32_t> start, cells; // cells of distinct text v: cells[start[v] .. start[v + 1]), ascending

    explicit Distinct(const std::vector<std::u16string> &texts)
    {
        std::unordered_map<std::u16string_view, std::uint32_t> index;
        index.reserve(texts.size());
        of.resize(texts.size());
        std::vector<std::uint32_t> counts;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            auto [it, added] = index.emplace(texts[k], static_cast<std::uint32_t>(text.size()));
            if (added) {
                text.push_back(texts[k]);
                counts.push_back(0);
            }
            of[k] = it->second;
            ++counts[it->second];
        }
        start.assign(text.size() + 1, 0);
        for (std::size_t v = 0; v < text.size(); ++v)
            start[v + 1] = start[v] + counts[v];
        cells.resize(texts.size());
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < texts.size(); ++k)
            cells[fill[of[k]]++] = static_cast<std::uint32_t>(k);
    }
    std::size_t size() const { return text.size(); }
    bool firstOccurrence(std::size_t cell) const { return cells[start[of[cell]]] == cell; }
};

// The fill state of every distinct cell of the call, shared by both ranges when they lie on one sheet. A cell whose
// fill could not be read (or whose address could not be) is read from the host at every test.
class FillStates
{
public:
    // Adds the cells of one range; returns each cell's state index. A cell met before (in this range or an earlier
    // one) shares its state; its place is one number (sheet slot, row, column), looked up in sorted arrays, which
    // cost a few bytes a cell where a hash map of a million cells costs tens.
    std::vector<std::uint32_t> add(const CollectedRange &cells, std::uint64_t sheetSlot)
    {
        const std::size_t n = cells.addresses.size();
        auto placeOf = [&](std::size_t k) {
            const CellAddress &a = cells.addresses[k];
            return (sheetSlot << 48) | (std::uint64_t(std::uint32_t(a.row)) << 20) | std::uint64_t(std::uint32_t(a.column));
        };
        auto addressed = [&](std::size_t k) { return cells.addresses[k].row > 0 && cells.addresses[k].column > 0; };
        // The first cell of this range at each place, for the cells after it at the same place.
        std::vector<std::uint32_t> order;
        order.reserve(n);
        for (std::size_t k = 0; k < n; ++k)
            if (addressed(k))
                order.push_back(std::uint32_t(k));
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t x, std::uint32_t y) { return placeOf(x) < placeOf(y); });
        std::vector<std::uint32_t> firstAt(n);
        for (std::size_t i = 0; i < order.size(); ++i)
            firstAt[order[i]] = i > 0 && placeOf(order[i - 1]) == placeOf(order[i]) ? firstAt[order[i - 1]] : order[i];
        std::vector<std::uint32_t>().swap(order);

        std::vector<std::uint32_t> ids(n);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> added;
        for (std::size_t k = 0; k < n; ++k) {
            const std::optional<int> fill = k < cells.fills.size() ? cells.fills[k] : std::nullopt;
            const bool readable = addressed(k) && fill.has_value();
            if (addressed(k)) {
                const std::uint64_t place = placeOf(k);
                auto earlier = std::lower_bound(index_.begin(), index_.end(), std::make_pair(place, std::uint32_t(0)));
                const bool metBefore = earlier != index_.end() && earlier->first == place;
                if (metBefore || firstAt[k] != k) {
                    ids[k] = metBefore ? earlier->second : ids[firstAt[k]];
                    if (!readable)
                        hostRead_[ids[k]] = true;
                    continue;
                }
                added.emplace_back(place, std::uint32_t(fill_.size()));
            }
            ids[k] = static_cast<std::uint32_t>(fill_.size());
            fill_.push_back(fill.value_or(None));
            hostRead_.push_back(!readable);
        }
        std::sort(added.begin(), added.end());
        const std::size_t before = index_.size();
        index_.insert(index_.end(), added.begin(), added.end());
        std::inplace_merge(index_.begin(), index_.begin() + std::ptrdiff_t(before), index_.end());
        return ids;
    }
    bool anyHostRead() const { return std::find(hostRead_.begin(), hostRead_.end(), true) != hostRead_.end(); }
    bool hostRead(std::uint32_t id) const { return hostRead_[id]; }
    int fill(std::uint32_t id) const { return fill_[id]; }
    void setFill(std::uint32_t id, int fill) { fill_[id] = fill; }
    // A cell that a test may still find without a fill.
    bool open(std::uint32_t id) const { return hostRead_[id] || fill_[id] == None; }

private:
    std::vector<std::pair<std::uint64_t, std::uint32_t>> index_; // (place, state), sorted
    std::vector<int> fill_;
    std::vector<bool> hostRead_;
};

// One range as the fast loops see it.
struct Side
{
    host::Range &range;
    const CollectedRange &cells;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> byLength; // cells by text length, longest first (only when some text is long)
};

// Cells of `partners` that cannot be scored cheaply with text: their lengths add up beyond the measure's limit (and
// the texts differ), ascending.
void longPartners(std::u16string_view text, const Side &partners, std::vector<std::uint32_t> &out)
{
    out.clear();
    if (partners.byLength.empty())
        return;
    const auto &texts = partners.cells.texts;
    for (std::uint32_t j : partners.byLength) {
        if (text.size() + texts[j].size() <= kMaxSum)
            break;
        if (texts[j] != text)
            out.push_back(j);
    }
    std::sort(out.begin(), out.end());
}

void sortByLength(Side &side, std::size_t otherLongest)
{
    const auto &texts = side.cells.texts;
    std::size_t longest = 0;
    for (const auto &t : texts)
        longest = std::max(longest, t.size());
    if (longest + std::max(longest, otherLongest) <= kMaxSum)
        return;
    side.byLength.resize(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k)
        side.byLength[k] = static_cast<std::uint32_t>(k);
    std::stable_sort(side.byLength.begin(), side.byLength.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return texts[a].size() > texts[b].size(); });
}

std::size_t longestText(const CollectedRange &cells)
{
    std::size_t longest = 0;
    for (const auto &t : cells.texts)
        longest = std::max(longest, t.size());
    return longest;
}

// What the scoring of each distinct text's query costs in the shortcut, in proportion to time: the query meets the
// distinct texts from its own on whose lengths can reach the threshold. A candidate of up to 255 units is one lane of
// a batch, scanned once per unit of the query: it costs the query's length times its lane width over the batch's
// width (a lane of several words a little more, for the carry between them). A longer one is scored by itself, at
// a cost that grows with both lengths.
std::vector<float> shortcutQueryCosts(const Distinct &distinct, int minHundredths)
{
    constexpr std::size_t kBatched = detail::kMaxLongBatched, kBuckets = 1024; // lengths beyond the last bucket count as the last
    constexpr double kPerQuery = 4;                          // looking up where the query starts in every length
    constexpr double kLongPerUnit = 0.6;                     // a long pair, per unit of the two lengths' mean
    const std::size_t U = distinct.size();
    std::vector<float> costs(U, float(kPerQuery));
    if (minHundredths > 100 || U == 0)
        return costs;
    auto allows = [&](std::size_t q, std::size_t l) {
        return minHundredths <= 0 ||
               static_cast<long long>(std::min(q, l)) >= requiredLcs(static_cast<long long>(q + l), minHundredths);
    };
    // Per length bucket: how many candidates there are from the query's on (a Fenwick tree, summed over an interval
    // of lengths), and what one costs per unit of the query.
    std::vector<double> tree(kBuckets + 1, 0.0);
    auto add = [&](std::size_t bucket, double value) {
        for (std::size_t k = bucket + 1; k <= kBuckets; k += k & (~k + 1))
            tree[k] += value;
    };
    auto prefix = [&](std::size_t bucket) { // buckets [0, bucket)
        double sum = 0;
        for (std::size_t k = bucket; k > 0; k -= k & (~k + 1))
            sum += tree[k];
        return sum;
    };
    auto bucketOf = [&](std::size_t length) { return std::min(length, kBuckets - 1); };
    std::vector<double> longTree(kBuckets + 1, 0.0);
    auto addLong = [&](std::size_t bucket, double value) {
        for (std::size_t k = bucket + 1; k <= kBuckets; k += k & (~k + 1))
            longTree[k] += value;
    };
    auto prefixLong = [&](std::size_t bucket) {
        double sum = 0;
        for (std::size_t k = bucket; k > 0; k -= k & (~k + 1))
            sum += longTree[k];
        return sum;
    };
    // The lengths each query length meets form one interval around it; found once per query length.
    std::unordered_map<std::size_t, std::pair<std::size_t, std::size_t>> intervals;
    auto interval = [&](std::size_t q) {
        auto found = intervals.find(q);
        if (found != intervals.end())
            return found->second;
        std::size_t low = q, high = q;
        while (low > 1 && allows(q, low - 1))
            --low;
        while (high < kBuckets - 1 && allows(q, high + 1))
            ++high;
        if (q == 0 || !allows(q, q))
            low = 1, high = 0;
        // Lengths from the last bucket on share that bucket.
        low = std::min(low, kBuckets - 1);
        high = std::min(high, kBuckets - 1);
        return intervals.emplace(q, std::make_pair(low, high)).first->second;
    };
    for (std::size_t u = U; u-- > 0;) {
        const std::size_t length = distinct.text[u].size();
        if (length > 0 && length <= 64)
            add(length, detail::laneBitsFor(length) / double(detail::kBatchBits));
        else if (length > 64 && length <= kBatched)
            add(length, 1.5 * detail::longLaneBitsFor(length) / double(detail::kBatchBits));
        else if (length > kBatched)
            addLong(bucketOf(length), 1.0);
        const auto [low, high] = interval(length);
        if (low > high)
            continue;
        const double batched = low <= kBatched ? prefix(std::min(high, kBatched) + 1) - prefix(low) : 0.0;
        const double longOnes = high > kBatched ? prefixLong(high + 1) - prefixLong(std::max(low, kBatched + 1)) : 0.0;
        costs[u] += float(double(length) * batched + kLongPerUnit * double(length) * longOnes);
    }
    return costs;
}

// One query of a block: the distinct texts from `first` on that match distinct text `query`.
struct Query
{
    std::uint32_t query = 0;
    std::uint32_t first = 0;
    std::vector<std::uint32_t> matches;
};

// Scores blocks of queries against one set of distinct texts.
class Scorer
{
public:
    // With a pause, the calling thread leaves the scoring to `threads` workers and lets pause run every few
    // milliseconds while it waits for a block; without one it scores alongside threads - 1 workers.
    Scorer(const Distinct &candidates, unsigned threads, std::function<void()> pause = {})
        : candidates_(candidates), pause_(std::move(pause)), pool_(pause_ ? threads : threads - 1)
    {
        if (candidates.size() > 0)
            finder_ = std::make_unique<MatchFinder>(candidates.text);
    }

    // Budget of candidate scorings for the next block, tuned so a block takes about a tenth of a second. The more
    // queries a block has, the more of them scan each stretch of candidates while it is in the cache; the matches a
    // block holds until it is applied bound it too, which matters at low percentages, where most candidates match.
    std::size_t budget() const { return budget_; }

    ~Scorer() { pool_.abandon(); } // the block in flight reads and writes the members below

    // Starts scoring queries[0, count) on the worker threads and returns; finish() fills their matches. One block is
    // in flight at a time: a block started while another is runs that one out first.
    void start(std::vector<Query> &queries, std::size_t count, const std::vector<std::u16string_view> &queryTexts,
               int minHundredths)
    {
        finish();
        requests_.clear();
        for (std::size_t k = 0; k < count; ++k) {
            Query &q = queries[k];
            q.matches.clear();
            requests_.push_back({queryTexts[q.query], q.first, nullptr});
        }
        flight_ = {&queries, count};
        if (!finder_)
            return;
        // The threads take the block's parts in turn: each part is a run of candidates that all the queries scan
        // while it is in the cache.
        block_ = std::make_unique<MatchFinder::Block>(*finder_, requests_, minHundredths);
        if (partMatches_.size() < block_->parts())
            partMatches_.resize(block_->parts());
        pool_.start(block_->parts(), scanPart_);
    }

    // Waits for the block in flight, if any (letting the pause run meanwhile), and gives its queries their matches.
    void finish()
    {
        if (!flight_.queries)
            return;
        std::vector<Query> &queries = *flight_.queries;
        const std::size_t count = flight_.count;
        flight_ = {};
        if (!block_)
            return;
        try {
            pool_.finish(pause_, kPauseStep);
        } catch (...) {
            block_.reset();
            throw;
        }
        const std::size_t parts = block_->parts();
        block_.reset();
        // Pairs too long to score are left to the caller, which scores them in their place.
        for (std::size_t k = 0; k < parts; ++k) {
            for (const auto &[slot, v] : partMatches_[k]) {
                const std::u16string_view text = requests_[slot].query, other = candidates_.text[v];
                if (text.size() + other.size() <= kMaxSum || other == text)
                    queries[slot].matches.push_back(v);
            }
            if (partMatches_[k].capacity() > kKeptPartCapacity)
                std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(partMatches_[k]);
        }
        const double seconds = pool_.lastSeconds();
        std::size_t scorings = 0, matches = 0;
        for (std::size_t k = 0; k < count; ++k) {
            scorings += candidates_.size() - queries[k].first;
            matches += queries[k].matches.size();
        }
        const double matchShare = std::max(1.0 / 32, double(matches) / double(std::max<std::size_t>(scorings, 1)));
        const std::size_t most = std::clamp<std::size_t>(std::size_t(double(kMostHeldMatches) / matchShare),
                                                         kFewestScorings, kMostScorings);
        const double factor = seconds <= 0 ? 4.0 : std::clamp(kBlockSeconds / seconds, 0.5, 4.0);
        budget_ = std::clamp<std::size_t>(static_cast<std::size_t>(double(budget_) * factor), kFewestScorings, most);
    }

private:
    const Distinct &candidates_;
    std::unique_ptr<MatchFinder> finder_;
    static constexpr std::chrono::milliseconds kPauseStep{2};
    static constexpr double kBlockSeconds = 0.1;
    static constexpr std::size_t kFewestScorings = 1000000, kMostScorings = 256000000, kMostHeldMatches = 8000000;
    static constexpr std::size_t kKeptPartCapacity = 1 << 16;
    std::function<void()> pause_;
    WorkerPool pool_;
    std::vector<MatchFinder::Request> requests_;
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> partMatches_;
    std::unique_ptr<MatchFinder::Block> block_;
    const std::function<void(std::size_t)> scanPart_ = [this](std::size_t k) {
        partMatches_[k].clear();
        block_->scanPart(k, partMatches_[k]);
    };
    struct Flight
    {
        std::vector<Query> *queries = nullptr;
        std::size_t count = 0;
    } flight_;
    std::size_t budget_ = 4000000;
};

// The outer cells' distinct texts, scored a block at a time: one query per distinct text among the block's outer
// cells, as many as the scorer's budget of candidate scorings allows. While the walk applies one block's matches,
// the next block (from where this one ends, for the same percentage) is scored on the worker threads; it is used
// when the walk asks for exactly that block, and dropped when the walk changed course (invalidate, another start).
class QueryBlock
{
public:
    explicit QueryBlock(std::size_t distinctCount)
    {
        current_.slotOf.assign(distinctCount, kNoSlot);
        next_.slotOf.assign(distinctCount, kNoSlot);
    }

    bool covers(std::size_t outer) const { return valid_ && outer < current_.end; }
    std::size_t end() const { return current_.end; }
    void invalidate()
    {
        valid_ = false;
        nextUsable_ = false;
    }
    const Query &queryOf(std::uint32_t distinctText) const
    {
        return current_.queries[current_.slotOf[distinctText]];
    }

    // Fills the block from outer cell `from` on and scores it (or takes the block scored ahead when it is that one),
    // then starts scoring the block after it. asks(o) tells whether outer cell o has a query, firstCandidate(u) where
    // the candidates of distinct text u start among candidateCount distinct candidates.
    template <class Asks, class FirstCandidate>
    void fill(std::size_t from, const Distinct &outer, Asks asks, FirstCandidate firstCandidate,
              std::size_t candidateCount, Scorer &scorer, int minHundredths)
    {
        valid_ = false;
        bool ready = false;
        if (nextInFlight_) {
            nextInFlight_ = false;
            scorer.finish();
            if (nextUsable_ && next_.from == from && next_.minHundredths == minHundredths) {
                std::swap(current_, next_);
                ready = true;
            }
        }
        if (!ready) {
            select(current_, from, outer, asks, firstCandidate, candidateCount, scorer.budget(), minHundredths);
            scorer.start(current_.queries, current_.count, outer.text, minHundredths);
            scorer.finish();
        }
        valid_ = true;
        if (current_.end < outer.of.size()) {
            select(next_, current_.end, outer, asks, firstCandidate, candidateCount, scorer.budget(), minHundredths);
            scorer.start(next_.queries, next_.count, outer.text, minHundredths);
            nextInFlight_ = nextUsable_ = true;
        }
    }

private:
    static constexpr std::uint32_t kNoSlot = std::uint32_t(-1);
    static constexpr std::size_t kMaxQueries = 8192;

    struct Buffer
    {
        std::vector<Query> queries;
        std::vector<std::uint32_t> slotOf; // distinct text -> its query in the block
        std::size_t count = 0, from = 0, end = 0;
        int minHundredths = 0;
    };

    template <class Asks, class FirstCandidate>
    static void select(Buffer &b, std::size_t from, const Distinct &outer, Asks asks, FirstCandidate firstCandidate,
                       std::size_t candidateCount, std::size_t budget, int minHundredths)
    {
        for (std::size_t k = 0; k < b.count; ++k)
            b.slotOf[b.queries[k].query] = kNoSlot;
        b.count = 0;
        const std::size_t n = outer.of.size();
        std::size_t o = from;
        for (; o < n && (b.count == 0 || (budget > 0 && b.count < kMaxQueries)); ++o) {
            const std::uint32_t u = outer.of[o];
            if (!asks(o) || b.slotOf[u] != kNoSlot)
                continue;
            if (b.queries.size() <= b.count)
                b.queries.emplace_back();
            b.slotOf[u] = std::uint32_t(b.count);
            Query &q = b.queries[b.count++];
            q.query = u;
            q.first = firstCandidate(u);
            const std::size_t candidates = candidateCount - q.first;
            budget = candidates >= budget ? 0 : budget - candidates;
        }
        b.from = from;
        b.end = o;
        b.minHundredths = minHundredths;
    }

    Buffer current_, next_;
    bool valid_ = false;
    bool nextInFlight_ = false, nextUsable_ = false;
};

// The parts both modes share: the trap, the colours, the threshold in force and the tests on cells.
class Walk
{
public:
    Walk(PairLoopInput &in, const ModeLines &lines)
        : in_(in), trap(in.trap), lines(lines), clock_(in.services.yielder, in.services.yieldInterval)
    {
    }

    // Before each outer cell: a turn for the window when it is due, and the percentage read again after it.
    // Returns whether the threshold changed.
    bool beforeOuter()
    {
        const bool yielded = clock_.yieldIfDue();
        if (!yielded && haveThreshold_)
            return false;
        const int now = in_.threshold();
        const bool changed = haveThreshold_ && now != threshold;
        threshold = now;
        haveThreshold_ = true;
        return changed;
    }

    // What the scorer runs every few milliseconds while the calling thread waits for a block: the window's turn
    // when it is due, on the same clock as the turns between outer cells. With a zero interval the window gets its
    // turn before every outer cell anyway, and waits add none.
    std::function<void()> pauseWhileScoring()
    {
        if (in_.services.yieldInterval.count() <= 0)
            return {};
        return [this] {
            if (clock_.yieldIfDue())
                yieldedWhileScoring_ = true;
        };
    }

    // After a block was scored: when the window had a turn meanwhile, the percentage is read again. Returns whether
    // it changed (the block was scored for the old one).
    bool thresholdChangedWhileScoring()
    {
        if (!yieldedWhileScoring_)
            return false;
        yieldedWhileScoring_ = false;
        const int now = in_.threshold();
        const bool changed = now != threshold;
        threshold = now;
        return changed;
    }

    // The test of a cell for no fill: a cell known to be filled is not read; any other is read from the host.
    bool testNoFill(int line, CellRef &ref, const Side &side, std::size_t k)
    {
        const std::uint32_t id = side.ids[k];
        if (!states.open(id))
            return false;
        ref = fetchCell(side.range, side.cells.addresses[k]);
        int read = None;
        bool readOk = false;
        const bool noFill = trap.test(line, [&] {
            read = ref.get().interiorColorIndex();
            readOk = true;
            return read == None;
        });
        if (readOk && !states.hostRead(id))
            states.setFill(id, read);
        return noFill;
    }

    // Marks cell k of side, matched by cell p of partnerSide.
    void highlight(int line, const CellRef &ref, const Side &side, std::size_t k, const Side &partnerSide,
                   std::size_t p)
    {
        if (highlightTrapped(trap, line, ref, colours.border, colours.fill)) {
            if (!states.hostRead(side.ids[k])) {
                states.setFill(side.ids[k], colours.fill);
                ++marked;
            }
            notifyMark(in_.services.observer, ref, side.cells, k, colours.fill, colours.border, group, false,
                       &partnerSide.range, partnerSide.cells, p);
        }
        flag = true;
    }

    // A pair scored in its place (too long for the finder): reported when it cannot be scored.
    bool longPairMatches(std::u16string_view a, std::u16string_view b)
    {
        int hundredths = 0;
        if (!trap.step(lines.score, [&] { hundredths = scoreHundredths(a, b); }))
            return false;
        return hundredths >= threshold;
    }

    void endOuter()
    {
        if (flag) {
            colours.advance();
            ++group;
        }
        flag = false;
    }

    void progress(std::uint64_t done, std::uint64_t total)
    {
        if (in_.services.progress && done > reported_) {
            reported_ = done;
            in_.services.progress->pairsDone(done, total);
        }
    }

    PairLoopInput &in_;
    ErrorTrap &trap;
    const ModeLines &lines;
    FillStates states;
    ColourSequence colours;
    int group = 1;
    bool flag = false;
    int threshold = 0;
    std::uint64_t marked = 0; // cells that went from open to filled

private:
    YieldClock clock_;
    bool haveThreshold_ = false;
    bool yieldedWhileScoring_ = false;
    std::uint64_t reported_ = 0;
};

// The share of a one-range comparison done while the shortcut holds, as a share of its time. What is still to come
// is scoring and marking: the modelled cost of the queries not yet scored at the time per unit the blocks so far
// took, and the cells not yet settled (open, after the walk) marked in the share that the settled cells were, at the
// time per mark so far. The marks come early (a group's first cell marks the rest), the scoring spreads over the run.
class WithinProgress
{
public:
    WithinProgress(double totalUnits, std::size_t openCells)
        : start_(std::chrono::steady_clock::now()), totalUnits_(totalUnits), openCells_(double(openCells))
    {
    }
    void scored(double units, double seconds)
    {
        unitsScored_ += units;
        scoringSeconds_ += seconds;
    }
    // A walked cell that stays open for good.
    void passedOpen() { ++passedOpen_; }
    double fraction(std::uint64_t marked) const
    {
        if (unitsScored_ <= 0)
            return 0;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double marks = double(marked);
        const double unsettled = std::max(0.0, openCells_ - marks - passedOpen_);
        const double settled = marks + passedOpen_;
        const double marksToCome = settled > 0 ? unsettled * marks / settled : 0;
        const double applySeconds = std::max(0.0, elapsed - scoringSeconds_);
        const double left = std::max(0.0, totalUnits_ - unitsScored_) * scoringSeconds_ / unitsScored_ +
                            (marks > 0 ? marksToCome * applySeconds / marks : 0);
        return elapsed + left > 0 ? elapsed / (elapsed + left) : 0;
    }

private:
    std::chrono::steady_clock::time_point start_;
    double totalUnits_, openCells_;
    double unitsScored_ = 0, scoringSeconds_ = 0, passedOpen_ = 0;
};

// Skips, per distinct text, over cells that no test can find without a fill any more. In one range cells only ever
// go from open to filled, so a skipped cell stays skipped.
class OpenCells
{
public:
    explicit OpenCells(std::size_t n) : next_(n + 1)
    {
        for (std::size_t p = 0; p <= n; ++p)
            next_[p] = static_cast<std::uint32_t>(p);
    }
    // Appends the open cells among positions [from, to) of the distinct texts' cell list.
    template <class IsOpen>
    void collect(const std::vector<std::uint32_t> &cells, std::uint32_t from, std::uint32_t to, IsOpen isOpen,
                 std::vector<std::uint32_t> &out)
    {
        for (std::uint32_t p = find(from); p < to; p = find(p + 1)) {
            if (isOpen(cells[p]))
                out.push_back(cells[p]);
            else
                next_[p] = p + 1;
        }
    }

private:
    std::uint32_t find(std::uint32_t p)
    {
        std::uint32_t root = p;
        while (next_[root] != root)
            root = next_[root];
        while (next_[p] != root) {
            const std::uint32_t up = next_[p];
            next_[p] = root;
            p = up;
        }
        return root;
    }
    std::vector<std::uint32_t> next_;
};

} // namespace

void fastWithin(PairLoopInput &in)
{
    const ModeLines &L = kWithinLines;
    const CollectedRange &cells = in.cells1;
    const auto &texts = cells.texts;
    const std::size_t n = texts.size();
    if (n == 0)
        return;
    const std::uint64_t totalPairs = std::uint64_t(n) * (n - 1);

    Walk walk(in, L);
    Side side{in.range1, cells, walk.states.add(cells, 0), {}};
    sortByLength(side, longestText(cells));
    const Distinct distinct(texts);
    const std::size_t U = distinct.size();
    Scorer scorer(distinct, threadCount(in.services.jobs), walk.pauseWhileScoring());
    OpenCells openCells(n);
    auto isOpen = [&](std::uint32_t k) { return walk.states.open(side.ids[k]); };

    // While `shortcut` holds, only the first cell of each distinct text is an outer cell with work, and it meets
    // the distinct texts from its own on (partners after it). Otherwise every outer cell meets every partner.
    bool shortcut = !walk.states.anyHostRead();
    auto queried = [&](std::size_t i) { return !shortcut || distinct.firstOccurrence(i); };
    // Progress while the shortcut holds: see WithinProgress; after it, the share of outer cells walked.
    const std::vector<float> queryCosts = shortcutQueryCosts(distinct, in.threshold());
    double shortcutWork = 0;
    for (float cost : queryCosts)
        shortcutWork += cost;
    std::size_t openAtStart = 0;
    for (std::size_t k = 0; k < n; ++k)
        openAtStart += isOpen(std::uint32_t(k));
    WithinProgress shortcutProgress(shortcutWork, openAtStart);

    QueryBlock block(U);
    auto fillBlock = [&](std::size_t from) {
        for (;;) {
            const auto started = std::chrono::steady_clock::now();
            block.fill(
                from, distinct, queried, [&](std::uint32_t u) { return shortcut ? u : 0; }, U, scorer,
                walk.threshold);
            double units = 0;
            if (shortcut)
                for (std::size_t o = from; o < block.end(); ++o)
                    if (distinct.firstOccurrence(o))
                        units += queryCosts[distinct.of[o]];
            shortcutProgress.scored(
                units, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            if (!walk.thresholdChangedWhileScoring())
                break;
            shortcut = false; // a new percentage ends the shortcut, as between outer cells
        }
    };

    std::vector<std::uint32_t> partners, longOnes;
    for (std::size_t i = 0; i < n; ++i) {
        if (walk.beforeOuter()) {
            shortcut = false;
            block.invalidate();
        }
        longPartners(texts[i], side, longOnes);
        const bool hasQuery = queried(i);
        if (!hasQuery && longOnes.empty()) {
            if (isOpen(std::uint32_t(i)))
                shortcutProgress.passedOpen();
            walk.progress(std::uint64_t(double(totalPairs) * shortcutProgress.fraction(walk.marked)), totalPairs);
            continue;
        }
        const std::vector<std::uint32_t> *matches = nullptr;
        if (hasQuery) {
            if (!block.covers(i))
                fillBlock(i);
            const Query &q = block.queryOf(distinct.of[i]);
            matches = &q.matches;
        }
        const int reportsBefore = walk.trap.reportCount();
        const bool partnersAfterOnly = shortcut;

        auto pairBody = [&](std::size_t j) {
            CellRef ref;
            walk.trap.step(L.splitJ, [&] { checkAddress(cells.addresses[j]); });
            if (walk.testNoFill(L.testJ, ref, side, j))
                walk.highlight(L.blockJ, ref, side, j, side, i);
            walk.trap.step(L.splitI, [&] { checkAddress(cells.addresses[i]); });
            if (walk.testNoFill(L.testI, ref, side, i))
                walk.highlight(L.blockI, ref, side, i, side, j);
        };
        // The long pairs go in their places among the matches.
        std::size_t nextLong = 0;
        auto longPairsBefore = [&](std::size_t limit) {
            for (; nextLong < longOnes.size() && longOnes[nextLong] < limit; ++nextLong)
                if (longOnes[nextLong] != i && walk.longPairMatches(texts[i], texts[longOnes[nextLong]]))
                    pairBody(longOnes[nextLong]);
        };
        auto walkList = [&](const std::vector<std::uint32_t> &list) {
            for (std::uint32_t j : list) {
                longPairsBefore(j);
                pairBody(j);
            }
        };

        if (matches && !matches->empty()) {
            // Cells after `after` (none before it matter), without i itself.
            const std::int64_t lowest = partnersAfterOnly ? std::int64_t(i) : -1;
            auto cellRange = [&](std::uint32_t v, std::int64_t after) {
                const auto begin = distinct.cells.begin() + distinct.start[v];
                const auto end = distinct.cells.begin() + distinct.start[v + 1];
                const auto from = after < 0 ? begin : std::upper_bound(begin, end, std::uint32_t(after));
                return std::make_pair(std::uint32_t(from - distinct.cells.begin()),
                                      std::uint32_t(end - distinct.cells.begin()));
            };
            auto allAfter = [&](std::int64_t after) {
                partners.clear();
                for (std::uint32_t v : *matches) {
                    const auto [from, to] = cellRange(v, after);
                    for (std::uint32_t p = from; p < to; ++p)
                        if (distinct.cells[p] != i)
                            partners.push_back(distinct.cells[p]);
                }
                std::sort(partners.begin(), partners.end());
            };
            auto openAfter = [&](std::int64_t after) {
                partners.clear();
                for (std::uint32_t v : *matches) {
                    const auto [from, to] = cellRange(v, after);
                    openCells.collect(distinct.cells, from, to, isOpen, partners);
                }
                std::erase(partners, std::uint32_t(i));
                std::sort(partners.begin(), partners.end());
            };
            std::int64_t after = lowest;
            if (isOpen(std::uint32_t(i))) {
                // The first partner, whatever its fill, marks i (when i is open).
                std::uint32_t firstPartner = std::uint32_t(n);
                for (std::uint32_t v : *matches) {
                    auto [from, to] = cellRange(v, lowest);
                    if (from < to && distinct.cells[from] == i)
                        ++from;
                    if (from < to)
                        firstPartner = std::min(firstPartner, distinct.cells[from]);
                }
                if (firstPartner < n) {
                    longPairsBefore(firstPartner);
                    pairBody(firstPartner);
                    after = firstPartner;
                }
            }
            if (isOpen(std::uint32_t(i)))
                allAfter(after); // i is still open: every partner tests it
            else
                openAfter(after);
            walkList(partners);
        }
        longPairsBefore(n);
        walk.endOuter();
        if (shortcut && walk.trap.reportCount() != reportsBefore) {
            // A failed test or write may have left a matched cell open: the shortcut no longer holds.
            shortcut = false;
            block.invalidate();
        }
        if (shortcut && isOpen(std::uint32_t(i)))
            shortcutProgress.passedOpen();
        const double fraction = shortcut ? shortcutProgress.fraction(walk.marked) : double(i + 1) / double(n);
        walk.progress(std::uint64_t(double(totalPairs) * fraction), totalPairs);
    }
    walk.progress(totalPairs, totalPairs);
}

void fastBetween(PairLoopInput &in)
{
    const ModeLines &L = kBetweenLines;
    const CollectedRange &cells1 = in.cells1;
    const CollectedRange &cells2 = *in.cells2;
    const std::size_t n1 = cells1.texts.size(), n2 = cells2.texts.size();
    if (n1 == 0)
        return;
    const std::uint64_t totalPairs = std::uint64_t(n1) * n2;

    Walk walk(in, L);
    bool sameSheet = false;
    try {
        sameSheet = in.range1.sheetName() == in.range2->sheetName();
    } catch (...) {
        sameSheet = false;
    }
    Side side1{in.range1, cells1, walk.states.add(cells1, 0), {}};
    Side side2{*in.range2, cells2, walk.states.add(cells2, sameSheet ? 0 : 1), {}};
    sortByLength(side2, longestText(cells1));
    const Distinct distinct1(cells1.texts);
    const Distinct distinct2(cells2.texts);
    Scorer scorer(distinct2, threadCount(in.services.jobs), walk.pauseWhileScoring());

    // One query per distinct first-range text among the block's outer cells, meeting every second-range text.
    QueryBlock block(distinct1.size());
    auto fillBlock = [&](std::size_t from) {
        do {
            block.fill(
                from, distinct1, [](std::size_t) { return true; }, [](std::uint32_t) { return 0u; },
                distinct2.size(), scorer, walk.threshold);
        } while (walk.thresholdChangedWhileScoring());
    };

    std::vector<std::uint32_t> partners, longOnes;
    for (std::size_t i = 0; i < n1; ++i) {
        if (walk.beforeOuter())
            block.invalidate();
        if (!block.covers(i))
            fillBlock(i);
        const std::u16string_view text = cells1.texts[i];
        partners.clear();
        for (std::uint32_t v : block.queryOf(distinct1.of[i]).matches)
            partners.insert(partners.end(), distinct2.cells.begin() + distinct2.start[v],
                            distinct2.cells.begin() + distinct2.start[v + 1]);
        std::sort(partners.begin(), partners.end());
        longPartners(text, side2, longOnes);

        auto pairBody = [&](std::size_t j) {
            CellRef ref2, ref1;
            walk.trap.step(L.splitJ, [&] { checkAddress(cells2.addresses[j]); });
            if (walk.testNoFill(L.testJ, ref2, side2, j)) {
                walk.highlight(L.blockJ, ref2, side2, j, side1, i);
            } else {
                walk.trap.step(L.splitCopy, [&] { checkAddress(cells1.addresses[i]); });
                ref1 = fetchCell(in.range1, cells1.addresses[i]);
                const std::uint32_t id2 = side2.ids[j], id1 = side1.ids[i];
                int copied = None;
                if (walk.trap.step(L.copy, [&] {
                        copied = walk.states.hostRead(id2) ? ref2.get().interiorColorIndex() : walk.states.fill(id2);
                        ref1.get().setInteriorColorIndex(copied);
                    })) {
                    if (!walk.states.hostRead(id1))
                        walk.states.setFill(id1, copied);
                    notifyMark(in.services.observer, ref1, cells1, i, copied, 0, walk.group, true, in.range2, cells2,
                               j);
                }
            }
            walk.trap.step(L.splitI, [&] { checkAddress(cells1.addresses[i]); });
            if (walk.testNoFill(L.testI, ref1, side1, i))
                walk.highlight(L.blockI, ref1, side1, i, side2, j);
        };
        std::size_t nextLong = 0;
        auto longPairsBefore = [&](std::size_t limit) {
            for (; nextLong < longOnes.size() && longOnes[nextLong] < limit; ++nextLong)
                if (walk.longPairMatches(text, cells2.texts[longOnes[nextLong]]))
                    pairBody(longOnes[nextLong]);
        };
        for (std::uint32_t j : partners) {
            longPairsBefore(j);
            pairBody(j);
        }
        longPairsBefore(n2);
        walk.endOuter();
        walk.progress(std::uint64_t(i + 1) * n2, totalPairs);
    }
}

} // namespace veltrane::engine::detail
