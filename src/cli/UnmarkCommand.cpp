// veltrane-cli unmark: takes the marks of earlier runs back, workbook by workbook, from the record each keeps; one
// line per workbook on stderr and an optional CSV of every recorded cell.
#include "Cli.h"
#include "ReportFile.h"

#include "files/AddFolder.h"
#include "host/Error.h"
#include "host/xlsx/Unmark.h"
#include "host/xlsx/Utf.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace veltrane::cli {

namespace {

// With 13 restyled cells a summary names the first 10 and ends with ", and 3 more".
constexpr std::size_t kCellsNamed = 10; // restyled cells a summary line names; the rest are counted

struct UnmarkOptions
{
    std::string report;
    std::string extension = "xl*";
    bool dryRun = false;
    bool quiet = false;
    std::vector<std::string> workbooks;
};

// Reports of the folder walk: one line each; an error or a skipped name makes the run fail.
class WalkMessages : public MessageSink, public Yielder
{
public:
    explicit WalkMessages(std::ostream &err) : err_(err) {}
    bool failed() const { return failed_; }

    // A report titled "Application Error" or shown with a warning icon makes the run fail; other
    // reports are only printed.
    MessageResult show(const std::string &text, const std::string &title, MessageIcon icon, MessageButtons) override
    {
        if (title == "Application Error" || icon == MessageIcon::Warning)
            failed_ = true;
        // Only the first line is kept, and any lone CR or LF in it becomes a space, so each report
        // stays on one line.
        std::string line = text.substr(0, text.find("\r\n"));
        for (char &c : line)
            if (c == '\r' || c == '\n')
                c = ' ';
        err_ << "veltrane-cli unmark: " << line << "\n";
        return MessageResult::Ok;
    }
    void yield() override {}

private:
    std::ostream &err_;
    bool failed_ = false;
};

// "1 cell", but "0 cells" and "2 cells".
std::string counted(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "Sheet1!B7", the sheet name quoted where a reference would need it ("'My sheet'!B7").
std::string cellName(const xlsx::UnmarkedCell &cell)
{
    const std::string sheet = xlsx::utf16ToUtf8(cell.sheet);
    // A sheet name is left plain only when it is not empty and every byte is a letter, digit,
    // underscore or dot, so an empty name prints as ''!B7.
    bool plain = !sheet.empty();
    // Each byte is taken as unsigned char before isalnum, since a negative char would be undefined
    // input to it.
    for (unsigned char c : sheet)
        plain = plain && (std::isalnum(c) || c == '_' || c == '.');
    if (plain)
        return sheet + "!" + cell.cell;
    std::string quoted = "'";
    for (char c : sheet) {
        quoted.push_back(c);
        // A quote inside the name is doubled, so O'Brien gives 'O''Brien'!B7.
        if (c == '\'')
            quoted.push_back(c);
    }
    return quoted + "'!" + cell.cell;
}

std::string summary(const std::string &path, const xlsx::UnmarkOutcome &outcome, bool dryRun)
{
    // Without a record no counts are given, as nothing was restored or restyled.
    if (!outcome.hadRecord)
        return path + ": no record of marks; nothing was changed";
    // For example "book.xlsx: 4 cells restored, 2 restyled since and left as they are (Sheet1!B7,
    // Sheet1!C9)", ending with the dry-run note when nothing was saved.
    std::string line = path + ": " + counted(outcome.restoredCount(), "cell", "cells") + " restored";
    const std::vector<xlsx::UnmarkedCell> left = outcome.restyled();
    if (!left.empty()) {
        line += ", " + std::to_string(left.size()) + " restyled since and left as they are (";
        for (std::size_t i = 0; i < left.size() && i < kCellsNamed; ++i)
            line += (i ? ", " : "") + cellName(left[i]);
        if (left.size() > kCellsNamed)
            line += ", and " + std::to_string(left.size() - kCellsNamed) + " more";
        line += ")";
    }
    if (dryRun)
        line += " (dry run: not saved)";
    return line;
}

int runUnmark(const UnmarkOptions &options, CliContext &context)
{
    // Checked first, so an empty extension is a usage error before any folder is walked.
    if (options.extension.empty()) {
        context.err << "veltrane-cli unmark: the extension must not be empty (use * for all files)\n";
        return 2;
    }
    WalkMessages walkMessages(context.err);
    files::WalkServices walk{walkMessages, walkMessages};
    // The folder walk comes before the report check, so the report is compared with every workbook
    // the folders gave.
    const std::vector<std::string> workbooks = workbookPaths(options.workbooks, options.extension, walk);
    // A report that is a folder, one of the workbooks or not writable stops the run with status 2
    // before any workbook is changed.
    if (!options.report.empty() && !checkReportPath("unmark", options.report, workbooks, context.err))
        return 2;

    // Failures of the walk carry into the exit status even when every workbook is then handled.
    bool failed = walkMessages.failed();
    std::size_t restored = 0, left = 0, withoutRecord = 0, failures = 0;
    // The CSV uses CRLF line ends; its header line is written even when no workbook has a record.
    std::string report = "file,sheet,cell,outcome\r\n";
    for (const std::string &path : workbooks) {
        xlsx::UnmarkOutcome outcome;
        try {
            outcome = xlsx::unmarkWorkbook(path, options.dryRun);
        } catch (const std::exception &error) {
            const std::string description = error.what();
            // The path is put in front only when the message does not already name it in single
            // quotes, so it is not printed twice.
            context.err << "veltrane-cli unmark: "
                        << (description.find("'" + path + "'") == std::string::npos ? path + ": " : std::string())
                        << description << "\n";
            failed = true;
            ++failures;
            // A workbook that failed is counted, adds no line to the report and is left out of the
            // totals of cells.
            continue;
        }
        if (!options.quiet)
            context.err << summary(path, outcome, options.dryRun) << "\n";
        restored += outcome.restoredCount();
        // Cells that were recorded but not restored, that is, the restyled ones.
        left += outcome.cells.size() - outcome.restoredCount();
        withoutRecord += outcome.hadRecord ? 0 : 1;
        for (const xlsx::UnmarkedCell &cell : outcome.cells)
            report += csvField(path) + ',' + csvField(xlsx::utf16ToUtf8(cell.sheet)) + ',' + cell.cell + ',' +
                      (cell.restored ? "restored" : "restyled") + "\r\n";
    }
    // The totals line only appears with more than one workbook, as one workbook's own line already
    // says as much.
    if (!options.quiet && workbooks.size() > 1)
        context.err << counted(workbooks.size(), "workbook", "workbooks") << ": "
                    << counted(restored, "cell", "cells") << " restored, " << left << " left as they are, "
                    << withoutRecord << " without a record, " << failures << " failed\n";

    // The report is written even when some workbooks failed; failing to write it gives 1 whatever
    // happened to the workbooks.
    if (!options.report.empty() && !writeWholeFile(options.report, report)) {
        context.err << "veltrane-cli unmark: cannot write the report " << options.report << "\n";
        return 1;
    }
    return failed ? 1 : 0;
}

} // namespace

void addUnmarkCommand(CLI::App &app, CliContext &context)
{
    // Shared with the callback so the parsed options outlive this function.
    auto options = std::make_shared<UnmarkOptions>();
    auto *command = app.add_subcommand(
        "unmark", "Take back the marks of earlier runs: every cell a run marked gets its fill and frame from before "
                  "the run again, unless it was restyled since");
    command->add_option("--report", options->report,
                        "Write a CSV with one row per recorded cell: file, sheet, cell, outcome (restored, or "
                        "restyled: changed since the run and left as it is). Written whole at the end; it may not be "
                        "a folder or one of the workbooks");
    command->add_option("--ext", options->extension,
                        "Extension of the workbooks taken from a folder argument (default xl*)");
    // A flag takes no value; given, it sets dryRun, which unmarkWorkbook receives, and the summary
    // lines say the workbook was not saved.
    command->add_flag("--dry-run", options->dryRun,
                      "Say what would be restored, but change nothing (workbooks are only read: no lock file is "
                      "written)");
    command->add_flag("--quiet", options->quiet, "No line per workbook");
    command
        ->add_option("workbook", options->workbooks,
                     "The workbooks (.xlsx, .xlsm, .xltx, .xltm), in order; a folder stands for every workbook below "
                     "it, folder by folder, breadth first")
        ->required();
    command->footer(
        "Every run that marks cells keeps a record inside the workbook (a custom XML part) of each cell it changed: "
        "its fill and frame before, the ones it was given, the group, the partner cell and the score, with the run's "
        "mode, percentage, matching options and time. unmark goes through the record, latest run first: a cell whose fill and frame "
        "still look as the run left them gets its fill and frame from before the run back (its font, number format "
        "and alignment stay as they are now); a cell restyled since is left as it is and named. Then the record is "
        "removed and the workbook saved in place, as compare saves it. A workbook without a record is reported and "
        "left unchanged.\n"
        "A workbook that is read-only, lies in a folder where no file can be created, or is held by another program "
        "is skipped with the reason; so is one whose cells to restore lie on a sheet protected against formatting.\n"
        "Exit status: 0 when every workbook was handled (with or without a record), 1 when any failed or was "
        "skipped, 2 for a usage error.");
    command->callback([options, &context] { context.exitCode = runUnmark(*options, context); });
}

} // namespace veltrane::cli
