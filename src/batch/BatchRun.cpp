// The batch run. Placeholder until the run is built.
#include "BatchRun.h"

namespace veltrane::batch {

BatchRun::BatchRun(const BatchRunServices &services) : services_(services) {}

void BatchRun::PushButton2_Click(FileList &)
{
}

} // namespace veltrane::batch
