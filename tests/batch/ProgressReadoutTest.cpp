// The progress figures a person reads: counts in K/M/G, m:ss, and a time left shown only once it has settled.
#include "batch/ProgressReadout.h"

#include <gtest/gtest.h>

namespace veltrane::batch {
namespace {

using namespace std::chrono_literals;

TEST(ProgressReadout, CountsAndTimesReadAsPeopleWriteThem)
{
    const std::pair<std::uint64_t, const char *> counts[] = {
        {0, "0"},          {950, "950"},        {999, "999"},         {1000, "1.0K"},     {15431, "15.4K"},
        {999499, "999K"},   {999949, "1.0M"}, {999999, "1.0M"},   {15431480, "15.4M"},  {900030000, "900M"}, {1234567890, "1.2G"}};
    for (const auto &[count, text] : counts)
        EXPECT_EQ(humanCount(count), text) << count;
    const std::pair<double, const char *> times[] = {{0, "0:00"},     {7.4, "0:07"},   {59.6, "1:00"},
                                                     {754, "12:34"},  {4503, "75:03"}, {-1, "-:--"}};
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(minutesSeconds(seconds), text) << seconds;
}

// At a steady rate the time left appears once a tenth is done and three samples agree, and it is right; a rate that
// keeps jumping keeps it hidden.
TEST(ProgressReadout, TimeLeftWaitsUntilTheRateSettles)
{
    const auto t0 = ProgressReadout::Clock::time_point{};
    ProgressReadout steady;
    steady.start(t0);
    EXPECT_EQ(steady.text(), "");
    for (int tick = 1; tick <= 8; ++tick) {
        steady.update(std::uint64_t(tick) * 1'000'000, 40'000'000, t0 + tick * 250ms);
        EXPECT_EQ(steady.timeLeftSettled(), tick >= 4) << tick; // 4M of 40M at tick 4, the third sample
    }
    EXPECT_EQ(steady.text(), "20% (8.0M of 40.0M pairs), 0:02 elapsed, 0:08 left");

    ProgressReadout jumpy;
    jumpy.start(t0);
    std::uint64_t done = 0;
    for (int tick = 1; tick <= 20; ++tick) {
        done += tick % 2 ? 100 : 1'000'000;
        jumpy.update(done, 100'000'000, t0 + tick * 250ms);
        EXPECT_FALSE(jumpy.timeLeftSettled()) << tick;
    }
    EXPECT_EQ(jumpy.text().find("left"), std::string::npos);
}

} // namespace
} // namespace veltrane::batch
