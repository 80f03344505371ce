// The range reference parser: any text gives areas inside the sheet or veltrane::Error.
#include "host/Error.h"
#include "host/Utf.h"
#include "host/xlsx/CellReference.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace veltrane;
    const std::u16string text = utf8ToUtf16({reinterpret_cast<const char *>(data), size});
    try {
        for (const xlsx::AreaRef &area : xlsx::parseRangeReference(text)) {
            if (area.firstRow < 1 || area.firstRow > area.lastRow || area.lastRow > xlsx::kMaxRows ||
                area.firstColumn < 1 || area.firstColumn > area.lastColumn || area.lastColumn > xlsx::kMaxColumns)
                std::abort(); // an area outside the sheet
        }
    } catch (const Error &) {
    }
    return 0;
}
