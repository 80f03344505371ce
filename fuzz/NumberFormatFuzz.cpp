// The number-format renderer: a value and a format code. displayText never throws and always returns; a crash, an
// exception, a hang or a sanitizer report is a fault.
#include "host/Utf.h"
#include "host/xlsx/NumberFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace veltrane::xlsx;
    if (size < 9)
        return 0;
    // The first byte chooses the kind and date system, the next eight are the value, the rest the format code.
    const std::uint8_t flags = data[0];
    double number = 0;
    std::memcpy(&number, data + 1, sizeof number);
    const std::u16string code = veltrane::utf8ToUtf16({reinterpret_cast<const char *>(data + 9), size - 9});
    CellValue value;
    switch (flags & 3) {
    case 0: value.kind = ValueKind::Number; break;
    case 1: // a value in the range of dates
        value.kind = ValueKind::Number;
        number = std::isfinite(number) ? std::fmod(number, 3000000.0) : 0;
        break;
    case 2: value.kind = ValueKind::Text; value.text = code.substr(0, 8); break;
    default: value.kind = ValueKind::Boolean; number = number != 0; break;
    }
    value.number = number;
    displayText(value, code, (flags & 4) != 0);
    return 0;
}
