// Open, highlight, save, reopen: a workbook that opens for a change takes the marks of a run on its first cells, saves,
// and reads back with the same texts and the marks in place. A save that fails, a saved workbook that does not open
// again, or a text that changed is a fault, as is anything the sanitizers report.
#include "FuzzSupport.h"

#include "host/xlsx/CellReference.h"

#include "host/Error.h"
#include "host/Host.h"
#include "host/xlsx/Workbook.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

[[noreturn]] void fault(const std::string &what)
{
    std::cerr << "fault: " << what << std::endl;
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace veltrane;
    const std::string path = fuzz::privateFolder() + "/book.xlsx";
    fuzz::writeFile(path, fuzz::packageBytes({reinterpret_cast<const char *>(data), size}));
    std::vector<std::u16string> before;
    struct Marked
    {
        int sheet;
        std::int32_t row, column;
    };
    std::vector<Marked> marked;
    try {
        xlsx::Workbook book(path, xlsx::Package::Access::Change);
        before = fuzz::allTexts(book);
        for (int sheet = 0; sheet < book.sheetCount() && marked.size() < 6; ++sheet) {
            if (!book.sheet(sheet).cells || !book.formattingAllowed(sheet))
                continue;
            book.worksheet(sheet).forEachStoredCell(1, 1, xlsx::kMaxRows, host::kMaxColumns,
                                                    [&](std::int32_t row, std::int32_t column, xlsx::Worksheet::Cell) {
                                                        if (marked.size() < 6)
                                                            marked.push_back({sheet, row, column});
                                                    });
        }
        if (marked.empty())
            return 0;
        host::WorkbookMarks marks;
        marks.mode = u"fuzz";
        int group = 0;
        for (const Marked &cell : marked) {
            for (int edge : {7, 8, 9, 10}) {
                book.setBorderLineStyle(cell.sheet, cell.row, cell.column, edge, host::xl::Continuous);
                book.setBorderWeight(cell.sheet, cell.row, cell.column, edge, host::xl::Thick);
                book.setBorderColorIndex(cell.sheet, cell.row, cell.column, edge, 3 + group % 50);
            }
            book.setInteriorColorIndex(cell.sheet, cell.row, cell.column, 3 + group % 50);
            host::MarkedCell record;
            record.sheet = book.sheet(cell.sheet).name;
            record.cell = host::cellAddress(cell.row, cell.column);
            record.row = cell.row;
            record.column = cell.column;
            record.group = ++group;
            record.fillColor = record.borderColor = 3 + (group - 1) % 50;
            marks.cells.push_back(record);
        }
        book.recordMarks(marks);
        const std::string written = fuzz::readFile(path);
        try {
            book.save();
        } catch (const Error &error) {
            // A refused save must leave the file exactly as it was.
            if (fuzz::readFile(path) != written)
                fault("a failed save changed the file: " + error.description());
            return 0;
        }
    } catch (const Error &) {
        return 0; // refused at open, or a mark refused (a protected sheet): nothing was written
    }
    try {
        xlsx::Workbook again(path);
        if (fuzz::allTexts(again) != before)
            fault("the texts changed with the save");
        for (const Marked &cell : marked)
            if (again.interiorColorIndex(cell.sheet, cell.row, cell.column) <= 0)
                fault("a mark was lost with the save");
        again.record();
    } catch (const Error &error) {
        fault("the saved workbook does not open again: " + error.description());
    }
    return 0;
}
