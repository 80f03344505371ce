// Opening a package and reading every cell's displayed text and look: any input either opens or gives the engine's
// error (veltrane::Error); anything else (a crash, another exception, a sanitizer report) is a fault.
#include "FuzzSupport.h"

#include "host/Error.h"
#include "host/xlsx/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace veltrane;
    const std::string path = fuzz::privateFolder() + "/book.xlsx";
    fuzz::writeFile(path, fuzz::packageBytes({reinterpret_cast<const char *>(data), size}));
    try {
        xlsx::Workbook book(path);
        fuzz::allTexts(book);
        book.uncalculatedFormulas();
        book.outOfRangeIndexes();
        for (int sheet = 0; sheet < book.sheetCount(); ++sheet) {
            if (!book.sheet(sheet).cells)
                continue;
            const auto [rows, columns] = book.worksheet(sheet).extent();
            for (std::int32_t row = 1; row <= std::min(rows, 8); ++row)
                for (std::int32_t column = 1; column <= std::min(columns, 8); ++column)
                    book.look(sheet, row, column);
        }
        book.record();
    } catch (const Error &) {
    }
    return 0;
}
