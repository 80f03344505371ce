// veltrane-cli cells: prints every non-empty cell of a workbook, or of one range, with its displayed text.
#include "Cli.h"

#include "host/Error.h"
#include "host/xlsx/Utf.h"
#include "host/xlsx/XlsxHost.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

namespace veltrane::cli {

namespace {

// rangeGiven is set in the callback from whether --range appeared on the command line, not from
// whether its text is empty, so an explicitly empty --range is still handed to parseReference.
struct CellsOptions
{
    std::string workbook;
    std::string range;
    bool rangeGiven = false;
};

// Backslash, tab, carriage return and line feed are written as \\, \t, \r and \n, so each cell is one line.
std::string escaped(const std::u16string &text)
{
    // The escaping runs over the UTF-8 bytes. The four escaped characters are ASCII, and UTF-8
    // multi-byte sequences contain no ASCII bytes, so other characters pass through unchanged. For
    // example, "a<TAB>b" prints as a\tb.
    std::string utf8 = xlsx::utf16ToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Wraps the name in single quotes and doubles each quote inside it, so a name such as Bob's
// becomes 'Bob''s' and reads back as one sheet whatever it contains.
std::u16string quotedSheet(const std::u16string &name)
{
    std::u16string quoted = u"'";
    for (char16_t c : name) {
        quoted.push_back(c);
        if (c == u'\'')
            quoted.push_back(u'\'');
    }
    return quoted + u"'";
}

void printRange(host::Range &range, std::ostream &out)
{
    // The sheet name is looked up and escaped once, from the first cell with text, and then reused
    // for every later line of this range. A range whose cells are all empty prints nothing.
    std::string sheet;
    bool sheetKnown = false;
    range.forEachCell([&](host::Range &cell) {
        std::u16string text = cell.text();
        if (text.empty())
            return;
        if (!sheetKnown) {
            sheet = escaped(cell.sheetName());
            sheetKnown = true;
        }
        out << sheet << '\t' << cell.address() << '\t' << escaped(text) << '\n';
    });
}

int runCells(const CellsOptions &options, CliContext &context)
{
    xlsx::XlsxApplicationFactory factory;
    try {
        host::ApplicationPtr app = factory.create();
        // Without --range, each sheet whose extent starts at 0 is skipped. Every other sheet is
        // read across A:XFD, so all of its columns are covered.
        host::WorkbookPtr workbook = app->workbooks().open(options.workbook, true);
        if (options.rangeGiven) {
            host::RangePtr range = app->parseReference(xlsx::utf8ToUtf16(options.range));
            printRange(*range, context.out);
        } else {
            host::WorkbookView *view = workbook->view();
            // A workbook without a view prints no sheets and still exits 0.
            for (int sheet = 0; view && sheet < view->sheetCount(); ++sheet) {
                if (view->extent(sheet).first == 0)
                    continue; // empty sheets and chart sheets
                host::RangePtr range = app->parseReference(quotedSheet(view->sheetName(sheet)) + u"!A:XFD");
                printRange(*range, context.out);
            }
        }
        app->quit();
    } catch (const Error &error) {
        context.err << "veltrane-cli cells: " << error.description() << "\n";
        return 1;
    } catch (const std::exception &error) {
        context.err << "veltrane-cli cells: " << error.what() << "\n";
        return 1;
    }
    context.out.flush();
    return 0;
}

} // namespace

void addCellsCommand(CLI::App &app, CliContext &context)
{
    // The options live in a shared_ptr so that the callback, which runs after this function
    // returns, still owns the fields CLI11 parses into.
    auto options = std::make_shared<CellsOptions>();
    auto *command = app.add_subcommand(
        "cells", "Print each non-empty cell as sheet, TAB, address, TAB, displayed text (\\ TAB CR LF escaped)");
    command->add_option("workbook", options->workbook, "The workbook (.xlsx, .xlsm, .xltx, .xltm)")->required();
    command->add_option("--range", options->range,
                        "Only this range, as typed in the range prompt: A1:C9, 'My sheet'!A:A, A1:A9,C1:C9");
    command->callback([options, &context, command] {
        options->rangeGiven = command->count("--range") > 0;
        context.exitCode = runCells(*options, context);
    });
}

} // namespace veltrane::cli
