// The readable progress figures.
#include "ProgressReadout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veltrane::batch {

namespace {

constexpr double kSettleWindow = 2.0;   // seconds of expected ends looked at
constexpr double kSettledSpread = 0.25; // their largest and smallest differ by at most this share
constexpr double kSmoothing = 0.3;      // weight of the newest rate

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
    const double interval = std::chrono::duration<double>(now - lastSample_).count();
    if (done > lastDone_ && interval > 0) {
        const double rate = double(done - lastDone_) / interval;
        rate_ = rate_ > 0 ? kSmoothing * rate + (1 - kSmoothing) * rate_ : rate;
        lastDone_ = done;
        lastSample_ = now;
    }
    done_ = done;
    total_ = total;
    left_ = rate_ > 0 && total >= done ? double(total - done) / rate_ : -1;
    if (left_ >= 0) {
        ends_.emplace_back(elapsed_, elapsed_ + left_);
        while (!ends_.empty() && ends_.front().first < elapsed_ - kSettleWindow)
            ends_.pop_front();
    }
    settled_ = false;
    if (ends_.size() >= 2 && ends_.back().first - ends_.front().first >= kSettleWindow * 0.75) {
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
