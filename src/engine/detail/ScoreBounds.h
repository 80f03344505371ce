// From a threshold in hundredths to the common length a pair needs, on the rounded score.
#pragma once

namespace veltrane::engine::detail {

// The smallest common length whose score reaches minHundredths for two texts whose lengths add up to lengthSum
// (at least 1). The score floor((400 lcs + sum) / (2 sum)) is at least h exactly when 400 lcs >= sum (2h - 1), so
// a pair whose exact ratio lies half a hundredth below h still counts. 0 when minHundredths <= 0; more than any
// common length can be when minHundredths > 100.
constexpr long long requiredLcs(long long lengthSum, int minHundredths)
{
    if (minHundredths <= 0)
        return 0;
    if (minHundredths > 100)
        return lengthSum + 1;
    const long long numerator = lengthSum * (2LL * minHundredths - 1);
    return (numerator + 399) / 400;
}

} // namespace veltrane::engine::detail
