// Progress as a person reads it: the share done in percent, pairs in K/M/G, the time so far and, once the rate has
// settled, the time left. The command line's progress line and the workbook window's status line show it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace veltrane::batch {

// 950, 15.4K, 15.4M, 1.2G (thousands, not 1024s).
std::string humanCount(std::uint64_t count);
// m:ss ("0:07", "12:34", "75:03"); a negative or unknown time gives "-:--".
std::string minutesSeconds(double seconds);

class ProgressReadout
{
public:
    using Clock = std::chrono::steady_clock;

    // A new comparison starts now.
    void start(Clock::time_point now);
    // done of total pairs at now. Sampled every quarter second, the rate is taken over the last 40 % of the time the
    // work has taken (a second at least); the time left counts from a tenth of the pairs on, once three samples or
    // more over the last two seconds expect the end within 25 %.
    void update(std::uint64_t done, std::uint64_t total, Clock::time_point now);

    // "37% (15.4M of 900M pairs), 0:02 elapsed, 0:04 left"; without the time left while it is not settled, and
    // without the figures before any pair is done.
    std::string text() const;
    bool timeLeftSettled() const { return settled_; }
    double secondsLeft() const { return left_; }

private:
    Clock::time_point start_{}, lastSample_{};
    std::uint64_t done_ = 0, total_ = 0, lastDone_ = 0;
    double rate_ = 0;    // pairs per second over the trailing stretch
    double elapsed_ = 0; // seconds
    double left_ = -1;
    bool settled_ = false;
    std::deque<std::pair<double, double>> ends_; // (elapsed, expected total seconds) over the last seconds
    std::deque<std::pair<double, std::uint64_t>> samples_; // (elapsed, pairs done) over the rate's stretch
    double firstWork_ = -1; // elapsed seconds when the first pair was done
};

} // namespace veltrane::batch
