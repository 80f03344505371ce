// One text against many: the indexes of the prepared texts whose score with a query reaches a number of hundredths.
// Built once per comparison; findMatches is const and may be called from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane::engine {

class MatchFinder
{
public:
    // The texts are not copied: they must stay where they are while the finder lives.
    explicit MatchFinder(const std::vector<std::u16string_view> &texts);
    ~MatchFinder();
    MatchFinder(const MatchFinder &) = delete;
    MatchFinder &operator=(const MatchFinder &) = delete;

    std::size_t size() const;
    std::u16string_view text(std::size_t index) const;

    // Appends to out, in no particular order, every index k >= firstCandidate whose score with query is at least
    // minHundredths (identical texts included: they score 100). minHundredths 0 matches everything; above 100,
    // nothing. A pair whose lengths add up to more than kMaxLengthSum is reported only when the two texts are
    // identical: scoring any other such pair raises the overflow error (scoreHundredths), which is the caller's to
    // raise where the measure calls for it.
    void findMatches(std::u16string_view query, int minHundredths, std::uint32_t firstCandidate,
                     std::vector<std::uint32_t> &out) const;

    // Several queries at once, each with its own first candidate and list: the same matches as one call each, found
    // a stretch of candidates at a time for all the queries, so the stretch is read from memory once rather than
    // once per query.
    struct Request
    {
        std::u16string_view query;
        std::uint32_t firstCandidate = 0;
        std::vector<std::uint32_t> *out = nullptr;
    };
    void findMatches(std::span<const Request> requests, int minHundredths) const;

    // Several queries prepared once and scanned in parts that threads may take at the same time: each part is a run
    // of candidate stretches that every query of the block scans while it is in the cache, so the candidates are
    // read from memory about once per block however many threads share it. A block gives the same matches as
    // findMatches, found part by part; the requests' lists are not touched, each part's matches go to the caller.
    class Block
    {
    public:
        Block(const MatchFinder &finder, std::span<const Request> requests, int minHundredths);
        ~Block();
        Block(const Block &) = delete;
        Block &operator=(const Block &) = delete;

        std::size_t parts() const;
        // Appends (request index, candidate index) for every match of part k. Parts may be scanned at once.
        void scanPart(std::size_t k, std::vector<std::pair<std::uint32_t, std::uint32_t>> &out) const;

    private:
        struct State;
        State *state_;
    };

    // The batched scan runs on AVX-512 where the processor has it (F, BW, VPOPCNTDQ), else on AVX2, else on the
    // portable path; all give the same results. Forcing a path lets tests and benchmarks run each on one machine;
    // it affects every finder of the process, and a path the processor lacks cannot be forced.
    enum class Path
    {
        Portable,
        Avx2,
        Avx512
    };
    static bool pathAvailable(Path path);
    // Returns whether the path is now in force; nullopt goes back to the best one.
    static bool forcePath(std::optional<Path> path);
    static Path path();
    static const char *pathName(Path path);
    static void setScalarPathForced(bool forced) { forcePath(forced ? std::optional(Path::Portable) : std::nullopt); }

private:
    struct Impl;
    Impl *impl_;
};

} // namespace veltrane::engine
