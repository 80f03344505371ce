// The fast pair loops. For now they run the plain loops.
#include "CompareSteps.h"

namespace veltrane::engine::detail {

void fastWithin(PairLoopInput &in)
{
    straightforwardWithin(in);
}

void fastBetween(PairLoopInput &in)
{
    straightforwardBetween(in);
}

} // namespace veltrane::engine::detail
