// One-against-many matching. Texts of up to 255 units are grouped by length and packed into batches that one SIMD
// pass scores together (AVX-512 or AVX2 where the processor has it, the same batches on 64-bit words elsewhere),
// the candidates being the patterns and the query the scanned text: up to 64 units one lane of 8 to 64 bits each,
// longer ones a lane of two to four words each (LongBatches.h). Longer texts are scored one by one with the query
// prepared once as the pattern. A length bound on the rounded score picks the lengths that can reach the
// threshold at all, and within a length only candidates from firstCandidate on are scanned. Several queries go
// through the batches a stretch at a time, so a stretch is scanned by all of them while it is in the cache: with a
// million candidates the batches are far larger than the caches, and one query after another would read them all
// from memory each time.
#include "MatchFinder.h"

#include "Similarity.h"
#include "engine/detail/BatchForming.h"
#include "engine/detail/CandidateBatches.h"
#include "engine/detail/LongBatches.h"
#include "engine/detail/ScoreBounds.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <numeric>
#include <optional>

namespace veltrane::engine {

namespace {

// Texts of up to 64 units are batched one per lane of 8 to 64 bits, texts of up to 255 in lanes of two to four words;
// longer ones are scored one by one.
constexpr std::size_t kMaxShortLength = 64;
constexpr std::size_t kMaxBatchedLength = detail::kMaxLongBatched;

// Batches a stretch holds: about 150 KB of vectors and maps, so a stretch stays in the core's second-level cache
// while every query of a call scans it.
constexpr std::size_t kStretchBatches = 32;

// The forced path, or -1 for the best one the processor has.
std::atomic<int> g_forcedPath{-1};

// Whether a pair of lengths q and l can reach minHundredths (>= 1) at all: the common length is at most the shorter
// length.
bool lengthsAllow(std::size_t q, std::size_t l, int minHundredths)
{
    return static_cast<long long>(std::min(q, l)) >=
           detail::requiredLcs(static_cast<long long>(q + l), minHundredths);
}

} // namespace

struct MatchFinder::Impl
{
    std::vector<std::u16string_view> texts; // the caller's, which outlive the finder

    std::vector<std::uint32_t> unitId; // dense number of each UTF-16 unit, 0 when no text has it
    detail::BatchStore store;
    // Texts of length 0..255 by length, each list in index order, and the batches of lengths 1..255.
    std::array<std::vector<std::uint32_t>, kMaxBatchedLength + 1> byLength;
    std::array<std::vector<detail::CandidateBatch>, kMaxBatchedLength + 1> batches;
    // Longer texts ordered by length, then index.
    std::vector<std::uint32_t> longOrder;
    std::vector<std::size_t> longLengths;

    std::u16string_view text(std::size_t k) const
    {
        return texts[k];
    }

    void buildBatches(std::size_t length, std::vector<std::uint32_t> &local);
    // The queries that need no batch scan (threshold 0, empty or overlong query): their matches. Returns whether
    // the request was one of those.
    bool findWithoutBatches(const Request &request, int minHundredths) const;
    void appendLong(std::u16string_view query, int minHundredths, std::uint32_t firstCandidate,
                    std::vector<std::uint32_t> &out) const;
};

// local: scratch of one entry per dense unit number, all zero, left all zero.
void MatchFinder::Impl::buildBatches(std::size_t length, std::vector<std::uint32_t> &local)
{
    const std::vector<std::uint32_t> &group = byLength[length];
    const int laneBits = detail::laneBitsFor(length);
    const std::size_t lanes = detail::kBatchBits / static_cast<std::size_t>(laneBits);
    auto textOf = [this](std::uint32_t k) { return text(k); };
    detail::formBatches(group, lanes, textOf, unitId, local,
                        [&](detail::CandidateBatch batch, const std::vector<std::uint32_t> &inBatch) {
                            detail::storeBatch(store, batch, inBatch, local, 1);
                            for (std::uint32_t lane = 0; lane < batch.count; ++lane) {
                                const std::u16string_view candidate = text(group[batch.firstPosition + lane]);
                                for (std::size_t p = 0; p < candidate.size(); ++p) {
                                    const std::size_t bit = lane * static_cast<std::size_t>(laneBits) + p;
                                    detail::LaneVector &vector =
                                        store.vectors[batch.vectorOffset + local[unitId[candidate[p]]]];
                                    vector.word[bit / 64] |= std::uint64_t{1} << (bit % 64);
                                }
                            }
                            batches[length].push_back(batch);
                        });
}

MatchFinder::MatchFinder(const std::vector<std::u16string_view> &texts) : impl_(new Impl)
{
    Impl &d = *impl_;
    d.texts = texts;
    for (std::uint32_t k = 0; k < texts.size(); ++k) {
        const std::size_t length = texts[k].size();
        if (length <= kMaxBatchedLength)
            d.byLength[length].push_back(k);
        else
            d.longOrder.push_back(k);
    }
    std::stable_sort(d.longOrder.begin(), d.longOrder.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return texts[x].size() < texts[y].size(); });
    for (std::uint32_t k : d.longOrder)
        d.longLengths.push_back(texts[k].size());

    const std::uint32_t unitCount = detail::numberUnits(d.texts, d.unitId);
    d.store.directIds = std::min(unitCount + 1, detail::kDirectIdLimit);
    std::vector<std::uint32_t> local(65537, 0);
    // The store sized first, so a million candidates' vectors take what they need rather than what a growing
    // vector leaves behind.
    detail::BatchSizes sizes;
    auto textOf = [&d](std::uint32_t k) { return d.text(k); };
    for (std::size_t length = 1; length <= kMaxBatchedLength; ++length) {
        if (d.byLength[length].empty())
            continue;
        if (length <= kMaxShortLength)
            detail::formBatches(d.byLength[length], detail::kBatchBits / std::size_t(detail::laneBitsFor(length)), textOf,
                                d.unitId, local,
                                [&](const detail::CandidateBatch &, const std::vector<std::uint32_t> &inBatch) {
                                    sizes.add(inBatch, 1, d.store.directIds);
                                });
        else
            detail::countLongBatches(length, d.byLength[length], textOf, d.unitId, d.store.directIds, sizes, local);
    }
    d.store.vectors.reserve(sizes.vectors);
    d.store.maps.reserve(sizes.batches * d.store.directIds);
    d.store.rare.reserve(sizes.rare);
    for (std::size_t length = 1; length <= kMaxShortLength; ++length)
        if (!d.byLength[length].empty())
            d.buildBatches(length, local);
    for (std::size_t length = kMaxShortLength + 1; length <= kMaxBatchedLength; ++length)
        if (!d.byLength[length].empty())
            detail::buildLongBatches(
                length, d.byLength[length], [&d](std::uint32_t k) { return d.text(k); }, d.unitId, d.store,
                d.batches[length], local);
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
    return impl_->text(index);
}

bool MatchFinder::pathAvailable(Path path)
{
    switch (path) {
    case Path::Portable: return true;
    case Path::Avx2: return detail::avx2Available();
    case Path::Avx512: return detail::avx512Available();
    }
    return false;
}

bool MatchFinder::forcePath(std::optional<Path> path)
{
    if (path && !pathAvailable(*path))
        return false;
    g_forcedPath.store(path ? static_cast<int>(*path) : -1, std::memory_order_relaxed);
    return true;
}

MatchFinder::Path MatchFinder::path()
{
    const int forced = g_forcedPath.load(std::memory_order_relaxed);
    if (forced >= 0)
        return static_cast<Path>(forced);
    return detail::avx512Available() ? Path::Avx512 : detail::avx2Available() ? Path::Avx2 : Path::Portable;
}

const char *MatchFinder::pathName(Path path)
{
    switch (path) {
    case Path::Portable: return "portable";
    case Path::Avx2: return "AVX2";
    case Path::Avx512: return "AVX-512";
    }
    return "?";
}

void MatchFinder::Impl::appendLong(std::u16string_view query, int minHundredths, std::uint32_t firstCandidate,
                                   std::vector<std::uint32_t> &out) const
{
    // Lengths that can reach the threshold form one interval around the query's length; find where it starts.
    const std::size_t q = query.size();
    auto start = longLengths.begin();
    if (q > 0) {
        std::size_t low = kMaxBatchedLength + 1, high = std::max(q, low);
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (lengthsAllow(q, mid, minHundredths))
                high = mid;
            else
                low = mid + 1;
        }
        start = std::lower_bound(longLengths.begin(), longLengths.end(), low);
    }
    std::optional<CachedScorer> scorer;
    for (auto it = start; it != longLengths.end(); ++it) {
        const std::size_t length = *it;
        if (length >= q && !lengthsAllow(q, length, minHundredths))
            break;
        const std::uint32_t k = longOrder[static_cast<std::size_t>(it - longLengths.begin())];
        if (k < firstCandidate)
            continue;
        const std::u16string_view candidate = text(k);
        if (q + length > kMaxLengthSum) {
            if (candidate == query)
                out.push_back(k);
            continue;
        }
        if (!scorer)
            scorer.emplace(query);
        if (scorer->reaches(candidate, minHundredths))
            out.push_back(k);
    }
}

void MatchFinder::findMatches(std::u16string_view query, int minHundredths, std::uint32_t firstCandidate,
                              std::vector<std::uint32_t> &out) const
{
    const Request request{query, firstCandidate, &out};
    findMatches(std::span<const Request>(&request, 1), minHundredths);
}

bool MatchFinder::Impl::findWithoutBatches(const Request &request, int minHundredths) const
{
    const std::size_t n = texts.size();
    const std::u16string_view query = request.query;
    const std::size_t q = query.size();
    std::vector<std::uint32_t> &out = *request.out;
    if (minHundredths <= 0 || q == 0) {
        // Every score reaches a threshold of 0; an empty query scores 0 against all but the empty texts.
        for (std::uint32_t k = request.firstCandidate; k < n; ++k) {
            const std::u16string_view candidate = text(k);
            const bool identical = candidate == query;
            if (identical || (minHundredths <= 0 && q + candidate.size() <= kMaxLengthSum))
                out.push_back(k);
        }
        return true;
    }
    // Empty candidates score 0 against a non-empty query, so from here on lengths start at 1.
    if (q > kMaxLengthSum) {
        for (std::uint32_t k = request.firstCandidate; k < n; ++k)
            if (text(k) == query)
                out.push_back(k);
        return true;
    }
    return false;
}

// The block's plan: the queries as dense unit numbers, per length the queries that can reach the threshold there,
// and the parts, each a run of (length, stretch) pieces of about equal work, then the long candidates' share.
struct MatchFinder::Block::State
{
    const Impl &d;
    std::span<const Request> requests;
    int minHundredths = 0;
    Path path = Path::Portable;

    struct Prepared
    {
        std::uint32_t request;
        std::size_t idStart, idCount;
        bool hasRare;
    };
    std::vector<std::uint32_t> ids;
    std::vector<Prepared> prepared;

    struct Scan
    {
        std::uint32_t request;
        detail::BatchQuery query;
        std::uint32_t position; // of its first candidate in the length group
        std::size_t firstBatch;
    };
    struct LengthPlan
    {
        std::size_t length;
        std::vector<Scan> scans; // by firstBatch
    };
    std::vector<LengthPlan> lengths;

    struct Piece
    {
        std::uint32_t length; // index into lengths
        std::size_t firstBatch, endBatch;
    };
    std::vector<Piece> pieces;
    std::vector<std::size_t> partStart; // part k: pieces [partStart[k], partStart[k + 1])
    // Parts after the batched ones score the long candidates, a share of the prepared queries each.
    std::size_t longParts = 0;

    State(const Impl &impl, std::span<const Request> r, int h) : d(impl), requests(r), minHundredths(h) {}
    // Whether a request's matches come without scanning: threshold 0, an empty or an overlong query.
    bool withoutBatches(const Request &request) const
    {
        return minHundredths <= 0 || request.query.empty() || request.query.size() > kMaxLengthSum;
    }
    void plan();
    void scanPiece(const Piece &piece, std::vector<std::uint32_t> &found,
                   std::vector<std::pair<std::uint32_t, std::uint32_t>> &out) const;
};

void MatchFinder::Block::State::plan()
{
    path = MatchFinder::path();
    const std::size_t n = d.texts.size();
    // The queries that go through the batches, each as dense unit numbers; units that no candidate has match nothing
    // and leave the vectors as they are.
    for (std::uint32_t r = 0; r < requests.size(); ++r) {
        const Request &request = requests[r];
        if (request.firstCandidate >= n || withoutBatches(request))
            continue;
        Prepared p{r, ids.size(), 0, false};
        for (char16_t c : request.query) {
            const std::uint32_t id = d.unitId[c];
            if (id != 0) {
                ids.push_back(id);
                p.hasRare |= id >= d.store.directIds;
            }
        }
        p.idCount = ids.size() - p.idStart;
        prepared.push_back(p);
    }
    if (prepared.empty())
        return;

    // Per length, the queries that can reach the threshold there, with the batch each starts in; and the work of
    // each stretch: the batches each query scans there, times its length.
    struct Work
    {
        std::uint32_t length;
        std::size_t firstBatch, endBatch;
        double cost;
    };
    std::vector<Work> work;
    double total = 0;
    for (std::size_t length = 1; length <= kMaxBatchedLength; ++length) {
        const std::vector<std::uint32_t> &group = d.byLength[length];
        if (group.empty())
            continue;
        const std::vector<detail::CandidateBatch> &batches = d.batches[length];
        LengthPlan lengthPlan{length, {}};
        for (const Prepared &p : prepared) {
            const Request &request = requests[p.request];
            const std::size_t q = request.query.size();
            if (group.back() < request.firstCandidate || !lengthsAllow(q, length, minHundredths))
                continue;
            if (q + length > kMaxLengthSum) // only for identical texts, which a query this long cannot be
                continue;
            Scan scan{p.request, {}, 0, 0};
            scan.position = static_cast<std::uint32_t>(
                std::lower_bound(group.begin(), group.end(), request.firstCandidate) - group.begin());
            scan.firstBatch = static_cast<std::size_t>(
                std::upper_bound(batches.begin(), batches.end(), scan.position,
                                 [](std::uint32_t at, const detail::CandidateBatch &b) { return at < b.firstPosition; }) -
                batches.begin() - 1);
            scan.query.ids = ids.data() + p.idStart;
            scan.query.idCount = p.idCount;
            scan.query.hasRare = p.hasRare;
            scan.query.laneBits =
                length <= kMaxShortLength ? detail::laneBitsFor(length) : detail::longLaneBitsFor(length);
            scan.query.needed = static_cast<int>(detail::requiredLcs(static_cast<long long>(q + length), minHundredths));
            lengthPlan.scans.push_back(scan);
        }
        if (lengthPlan.scans.empty())
            continue;
        std::stable_sort(lengthPlan.scans.begin(), lengthPlan.scans.end(),
                         [](const Scan &x, const Scan &y) { return x.firstBatch < y.firstBatch; });
        // Prefix sums of the query lengths in firstBatch order: a stretch is scanned by the queries starting before
        // its end.
        // A long batch steps a vector per word of its lanes, with the carry between them.
        const double perUnit = length <= kMaxShortLength ? 1.0 : 1.5 * double((length + 63) / 64);
        std::vector<double> units(lengthPlan.scans.size() + 1, 0.0);
        for (std::size_t k = 0; k < lengthPlan.scans.size(); ++k)
            units[k + 1] = units[k] + perUnit * double(lengthPlan.scans[k].query.idCount + 1);
        const auto index = static_cast<std::uint32_t>(lengths.size());
        const std::size_t from = lengthPlan.scans.front().firstBatch;
        for (std::size_t stretch = from; stretch < batches.size(); stretch += kStretchBatches) {
            const std::size_t end = std::min(batches.size(), stretch + kStretchBatches);
            const auto scanning = static_cast<std::size_t>(
                std::lower_bound(lengthPlan.scans.begin(), lengthPlan.scans.end(), end,
                                 [](const Scan &s, std::size_t e) { return s.firstBatch < e; }) -
                lengthPlan.scans.begin());
            const double cost = units[scanning] * double(end - stretch);
            work.push_back({index, stretch, end, cost});
            total += cost;
        }
        lengths.push_back(std::move(lengthPlan));
    }

    // Parts of about equal work, enough that threads taking them in turn finish close together, each at least a few
    // stretches so a part's set-up stays small beside its scanning.
    constexpr std::size_t kParts = 64;
    const double perPart = total / double(kParts);
    partStart.push_back(0);
    double inPart = 0;
    for (const Work &w : work) {
        pieces.push_back({w.length, w.firstBatch, w.endBatch});
        inPart += w.cost;
        if (inPart >= perPart) {
            partStart.push_back(pieces.size());
            inPart = 0;
        }
    }
    if (partStart.back() != pieces.size())
        partStart.push_back(pieces.size());
    if (!d.longOrder.empty())
        longParts = std::min<std::size_t>(prepared.size(), 16);
}

void MatchFinder::Block::State::scanPiece(const Piece &piece, std::vector<std::uint32_t> &found,
                                          std::vector<std::pair<std::uint32_t, std::uint32_t>> &out) const
{
    const LengthPlan &lengthPlan = lengths[piece.length];
    const std::vector<std::uint32_t> &group = d.byLength[lengthPlan.length];
    const std::vector<detail::CandidateBatch> &batches = d.batches[lengthPlan.length];
    for (const Scan &scan : lengthPlan.scans) {
        if (scan.firstBatch >= piece.endBatch)
            break; // the scans are ordered by where they start
        const std::size_t first = std::max(piece.firstBatch, scan.firstBatch);
        const detail::CandidateBatch *at = batches.data() + first;
        const std::size_t count = piece.endBatch - first;
        found.clear();
        if (lengthPlan.length <= kMaxShortLength) {
            switch (path) {
            case Path::Avx512:
                detail::scanBatchesAvx512(d.store, at, count, group.data(), scan.position, scan.query, found);
                break;
            case Path::Avx2:
                detail::scanBatchesAvx2(d.store, at, count, group.data(), scan.position, scan.query, found);
                break;
            case Path::Portable:
                detail::scanBatchesScalar(d.store, at, count, group.data(), scan.position, scan.query, found);
                break;
            }
        } else {
            switch (path) {
            case Path::Avx512:
                detail::scanLongBatchesAvx512(d.store, at, count, group.data(), scan.position, scan.query, found);
                break;
            case Path::Avx2:
                detail::scanLongBatchesAvx2(d.store, at, count, group.data(), scan.position, scan.query, found);
                break;
            case Path::Portable:
                detail::scanLongBatchesScalar(d.store, at, count, group.data(), scan.position, scan.query, found);
                break;
            }
        }
        for (std::uint32_t k : found)
            out.emplace_back(scan.request, k);
    }
}

MatchFinder::Block::Block(const MatchFinder &finder, std::span<const Request> requests, int minHundredths)
    : state_(new State(*finder.impl_, requests, minHundredths))
{
    if (minHundredths > 100)
        return;
    state_->plan();
}

MatchFinder::Block::~Block()
{
    delete state_;
}

std::size_t MatchFinder::Block::parts() const
{
    const State &s = *state_;
    const std::size_t batched = s.partStart.empty() ? 0 : s.partStart.size() - 1;
    // One more for the queries answered without batches.
    return batched + s.longParts + 1;
}

void MatchFinder::Block::scanPart(std::size_t k, std::vector<std::pair<std::uint32_t, std::uint32_t>> &out) const
{
    const State &s = *state_;
    const std::size_t batched = s.partStart.empty() ? 0 : s.partStart.size() - 1;
    thread_local std::vector<std::uint32_t> found;
    if (k < s.longParts) {
        // The long candidates first: they are the slowest parts, best started early.
        const std::size_t from = s.prepared.size() * k / s.longParts, to = s.prepared.size() * (k + 1) / s.longParts;
        for (std::size_t p = from; p < to; ++p) {
            const Request &request = s.requests[s.prepared[p].request];
            found.clear();
            s.d.appendLong(request.query, s.minHundredths, request.firstCandidate, found);
            for (std::uint32_t c : found)
                out.emplace_back(s.prepared[p].request, c);
        }
        return;
    }
    k -= s.longParts;
    if (k < batched) {
        for (std::size_t piece = s.partStart[k]; piece < s.partStart[k + 1]; ++piece)
            s.scanPiece(s.pieces[piece], found, out);
        return;
    }
    if (s.minHundredths > 100)
        return;
    // The last part: the queries that need no scan.
    for (std::uint32_t r = 0; r < s.requests.size(); ++r) {
        Request request = s.requests[r];
        if (request.firstCandidate >= s.d.texts.size() || !s.withoutBatches(request))
            continue;
        found.clear();
        request.out = &found;
        s.d.findWithoutBatches(request, s.minHundredths);
        for (std::uint32_t c : found)
            out.emplace_back(r, c);
    }
}

void MatchFinder::findMatches(std::span<const Request> requests, int minHundredths) const
{
    const Block block(*this, requests, minHundredths);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    for (std::size_t k = 0; k < block.parts(); ++k)
        block.scanPart(k, found);
    for (const auto &[request, candidate] : found)
        requests[request].out->push_back(candidate);
}

} // namespace veltrane::engine
