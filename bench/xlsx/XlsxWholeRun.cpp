// Whole-run measurement of the embedded workbook engine.
//   xlsx_whole_run generate FILE [ROWS]   writes the workbook (fixed seed): text, number, text, whole number, text
//   xlsx_whole_run run FILE [EVERY]       opens it, reads every displayed text, highlights every EVERY-th non-empty
//                                         cell (50: 20,000 of 1,000,000), saves; prints the time of each step
#include "host/Error.h"
#include "host/xlsx/WorkbookWriter.h"
#include "host/xlsx/XlsxHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace veltrane;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds since the given point, read from the monotonic steady clock so that changes to
// the wall clock cannot skew a step's timing.
double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Widens each char to one UTF-16 unit, which is right only for ASCII, and ASCII is all the
// generator writes.
std::u16string ascii(const std::string &text) { return std::u16string(text.begin(), text.end()); }

int generate(const std::string &path, std::int32_t rows)
{
    static const char *const cities[] = {"Aberdeen", "Bristol", "Cardiff", "Dundee", "Exeter", "Glasgow",
                                         "Leeds", "Norwich", "Oxford", "York"};
    // A fixed seed makes every generate with the same ROWS write the same workbook, so timings
    // from different runs compare.
    std::mt19937 random(20210831);
    std::vector<xlsx::NewCell> cells;
    // Five cells per row; the count is widened before multiplying, and reserving it up front means
    // filling never reallocates.
    cells.reserve(static_cast<std::size_t>(rows) * 5);
    // Appends a default cell at (row, column) and returns it so the caller sets just its text or
    // its number; each reference is used before the next add.
    auto add = [&](std::int32_t row, std::int32_t column) -> xlsx::NewCell & {
        cells.emplace_back();
        cells.back().row = row;
        cells.back().column = column;
        return cells.back();
    };
    for (std::int32_t row = 1; row <= rows; ++row) {
        add(row, 1).text = ascii("Customer " + std::to_string(random() % 50000) + " Ltd");
        // Two-decimal amounts from 0.00 to 9999.99.
        add(row, 2).number = static_cast<double>(random() % 1000000) / 100.0;
        add(row, 3).text = ascii(cities[random() % 10]);
        add(row, 4).number = static_cast<double>(random() % 100000);
        // Always six digits: P-100000 to P-999999.
        add(row, 5).text = ascii("P-" + std::to_string(100000 + random() % 900000));
    }
    xlsx::writeNewWorkbook(path, {{u"Data", std::move(cells)}});
    return 0;
}

int run(const std::string &path, int every)
{
    auto start = Clock::now();
    xlsx::XlsxApplicationFactory factory;
    host::ApplicationPtr app = factory.create();
    host::WorkbookPtr workbook = app->workbooks().open(path, false);
    double opened = seconds(start);

    auto step = Clock::now();
    // Whole columns A to E, the five columns generate writes, so the range's top-left is A1.
    host::RangePtr range = app->parseReference(u"A:E");
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;
    std::size_t characters = 0, nonEmpty = 0;
    range->forEachCell([&](host::Range &cell) {
        std::u16string text = cell.text();
        // Empty texts are neither counted nor eligible for highlighting.
        if (text.empty())
            return;
        characters += text.size();
        // The post-increment picks the 1st, (EVERY+1)th, (2·EVERY+1)th non-empty cell: with EVERY
        // 50 those are counts 0, 50, 100, and 1,000,000 cells give 20,000.
        if (nonEmpty++ % static_cast<std::size_t>(every) == 0)
            cells.emplace_back(cell.row(), cell.column());
    });
    double read = seconds(step);

    step = Clock::now();
    int fill = 3, border = 4;
    for (const auto &[row, column] : cells) {
        // cells takes 1-based offsets from the range's top-left; with A:E at row 1, column 1 these
        // equal the row and column.
        host::RangePtr cell = range->cells(row - range->row() + 1, column - range->column() + 1);
        // A cell that already has a fill is left alone.
        if (cell->interiorColorIndex() != host::xl::None)
            continue;
        cell->setBorderLineStyle(host::xl::DiagonalDown, host::xl::None);
        cell->setBorderLineStyle(host::xl::DiagonalUp, host::xl::None);
        for (int edge : {host::xl::EdgeLeft, host::xl::EdgeTop, host::xl::EdgeBottom, host::xl::EdgeRight}) {
            cell->setBorderLineStyle(edge, host::xl::Continuous);
            cell->setBorderWeight(edge, host::xl::Thick);
            cell->setBorderColorIndex(edge, border);
        }
        cell->setInteriorColorIndex(fill);
        // The fill index steps from 3 and skips the border's index: with border 4 the fills run 3,
        // 5, 6, and so on.
        if (++fill == border)
            ++fill;
        // Past 56 the fill restarts at 3 and the border moves on, wrapping 56 to 1 (border % 56 +
        // 1).
        if (fill >= 57) {
            fill = 3;
            border = border % 56 + 1;
        }
    }
    double highlighted = seconds(step);

    step = Clock::now();
    // The quit is timed with the save.
    workbook->save();
    app->quit();
    double saved = seconds(step);
    std::printf("cells read %zu (%zu characters), highlighted %zu\n", nonEmpty, characters, cells.size());
    std::printf("open %.3f s, read %.3f s, highlight %.3f s, save %.3f s, total %.3f s\n", opened, read, highlighted,
                saved, seconds(start));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: xlsx_whole_run generate FILE [ROWS] | run FILE [EVERY]\n");
        return 2;
    }
    std::string command = argv[1], path = argv[2];
    try {
        // ROWS defaults to 200,000, which is 1,000,000 cells.
        if (command == "generate")
            return generate(path, argc > 3 ? std::atoi(argv[3]) : 200000);
        if (command == "run")
            return run(path, argc > 3 ? std::max(1, std::atoi(argv[3])) : 50);
    } catch (const Error &error) {
        std::fprintf(stderr, "xlsx_whole_run: %s\n", error.what());
        return 1;
    }
    // An unknown command falls through to the usage text.
    std::fprintf(stderr, "usage: xlsx_whole_run generate FILE [ROWS] | run FILE [EVERY]\n");
    return 2;
}
