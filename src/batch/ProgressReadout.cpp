// The readable progress figures.
#include "ProgressReadout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veltrane::batch {

namespace {

constexpr double kSettleWindow = 2.0;   // seconds of expected ends looked at
constexpr std::size_t kSettleSamples = 3; // at least this many of them
constexpr double kSettledSpread = 0.25; // their largest and smallest differ by at most this share
constexpr double kShortestWindow = 1.0; // seconds: the rate is taken over at least this
constexpr double kWindowShare = 0.4;    // or this share of the time the work has taken so far
constexpr double kSampleInterval = 0.25; // seconds between two rate samples
constexpr double kFirstShare = 0.1;     // no time left before this share of the pairs is done

} // namespace

std::string humanCount(std::uint64_t count)
{
    if (count < 1000)
        return std::to_string(count);
    static const char units[] = {'K', 'M', 'G', 'T', 'P'};
    double value = double(count);
    int unit = -1;
    while (value >= 999.5 && unit < 4) { // what would print as 1000 goes up a unit
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 99.95 ? "%.1f%c" : "%.0f%c", value, units[unit]);
    return text;
}

std::string minutesSeconds(double seconds)
{
    if (!(seconds >= 0) || !std::isfinite(seconds))
        return "-:--";
    const auto whole = static_cast<long long>(std::llround(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

void ProgressReadout::start(Clock::time_point now)
{
    *this = ProgressReadout();
    start_ = lastSample_ = now;
}

void ProgressReadout::update(std::uint64_t done, std::uint64_t total, Clock::time_point now)
{
    elapsed_ = std::chrono::duration<double>(now - start_).count();
    done_ = done;
    total_ = total;
    // The rate is sampled a few times a second, however often progress comes: a rate over microseconds is noise.
    const double interval = std::chrono::duration<double>(now - lastSample_).count();
    if (interval < kSampleInterval)
        return;
    lastDone_ = done;
    lastSample_ = now;
    // The rate over a trailing stretch of the work: long enough to even out blocks, short enough to follow a
    // comparison that speeds up as its cells fill.
    if (done > 0 && firstWork_ < 0)
        firstWork_ = elapsed_;
    samples_.emplace_back(elapsed_, done);
    const double window = std::max(kShortestWindow, kWindowShare * (elapsed_ - std::max(0.0, firstWork_)));
    while (samples_.size() > 2 && samples_[1].first <= elapsed_ - window)
        samples_.pop_front();
    const auto &[then, doneThen] = samples_.front();
    if (elapsed_ > then && done > doneThen)
        rate_ = double(done - doneThen) / (elapsed_ - then);
    left_ = rate_ > 0 && total >= done ? double(total - done) / rate_ : -1;
    if (left_ >= 0) {
        ends_.emplace_back(elapsed_, elapsed_ + left_);
        while (!ends_.empty() && ends_.front().first < elapsed_ - kSettleWindow)
            ends_.pop_front();
    }
    settled_ = false;
    // Nothing before a tenth of the work: the first rates of a comparison say little about the rest.
    if (total == 0 || double(done) < kFirstShare * double(total))
        return;
    if (ends_.size() >= kSettleSamples) {
        double low = ends_.front().second, high = low;
        for (const auto &[when, end] : ends_) {
            low = std::min(low, end);
            high = std::max(high, end);
        }
        settled_ = high > 0 && (high - low) <= kSettledSpread * high;
    }
}

std::string ProgressReadout::text() const
{
    if (total_ == 0 || done_ == 0)
        return {};
    const double share = 100.0 * double(std::min(done_, total_)) / double(total_);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.0f%%", std::floor(share));
    std::string line = std::string(percent) + " (" + humanCount(done_) + " of " + humanCount(total_) + " pairs), " +
                       minutesSeconds(elapsed_) + " elapsed";
    if (settled_)
        line += ", " + minutesSeconds(left_) + " left";
    return line;
}

} // namespace veltrane::batch
