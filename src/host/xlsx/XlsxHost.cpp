// The embedded engine's host objects. Placeholder until the engine lands.
#include "XlsxHost.h"

#include "host/Error.h"

namespace veltrane::xlsx {

host::ApplicationPtr XlsxApplicationFactory::create()
{
    throw Error(errnum::ApplicationDefined, "The workbook engine is not built yet");
}

} // namespace veltrane::xlsx
