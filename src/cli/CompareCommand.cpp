// veltrane-cli compare: the batch run without a display. The range options answer the range prompts, reports go to
// stderr, progress too when it is a terminal, and an optional CSV lists every cell the run marked.
#include "Cli.h"
#include "ReportFile.h"
#include "batch/BatchRun.h"
#include "batch/ProgressReadout.h"
#include "engine/FuzzyCompare.h"
#include "engine/LeadingNumber.h"
#include "files/AddFolder.h"
#include "host/AppConfig.h"
#include "host/ColourNames.h"
#include "host/Error.h"
#include "host/xlsx/Utf.h"
#include "host/xlsx/XlsxHost.h"

#include <CLI/CLI.hpp>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace veltrane::cli {

// The workbooks the run goes through, in order, from the command's file arguments: a file as it is (one that does
// not exist stays, so the run reports it), a folder as "Add All Excel Files In Folder" adds it with the extension.
std::vector<std::string> workbookPaths(const std::vector<std::string> &arguments, const std::string &extension,
                                       files::WalkServices &services)
{
    std::vector<std::string> paths;
    for (const std::string &argument : arguments) {
        // The argument is decoded with the local file name encoding only to test for a folder. A
        // file argument keeps its original bytes, and folder items are encoded back the same way.
        const QString path = QFile::decodeName(QByteArray::fromStdString(argument));
        if (!files::IsFolder(path)) {
            paths.push_back(argument);
            continue;
        }
        // With the default extension "xl*" the pattern is "*.xl*". A Cancellation raised during
        // the walk propagates; runCompare catches it as a stop.
        const QStringList items =
            files::collectFolderItems(path, QStringLiteral("*.") + QString::fromStdString(extension), services);
        for (const QString &item : items)
            paths.push_back(QFile::encodeName(item).toStdString());
    }
    return paths;
}

namespace {

// The stop signal received (SIGINT or SIGTERM), 0 while none has come.
volatile std::sig_atomic_t stopSignal = 0;

// The handler only stores the signal number into a volatile sig_atomic_t, the one kind of write a
// handler may do; checkpoint polls it.
extern "C" void onStopSignal(int signal)
{
    stopSignal = signal;
}

// Catches SIGINT and SIGTERM for the life of a run, so a stop closes the workbook in hand unsaved and releases its
// lock; a second signal acts as usual (the handler resets itself).
class StopSignals
{
public:
    StopSignals()
    {
        // Cleared first so that a signal left over from an earlier in-process run does not stop
        // this one at its first checkpoint.
        stopSignal = 0;
        struct sigaction action
        {
        };
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND restores the default action after the first delivery, so a second Ctrl+C
        // ends the process as usual.
        action.sa_flags = SA_RESETHAND;
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
    }
    // The previous actions saved by the constructor are put back on every way out of runCompare,
    // returns included.
    ~StopSignals()
    {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    // Copying is deleted so that the saved actions are restored exactly once.
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    struct sigaction oldInt_
    {
    };
    struct sigaction oldTerm_
    {
    };
};

// Used in the stop message. The exit code is 128 plus the signal: SIGINT (2) gives 130 and SIGTERM
// (15) gives 143.
const char *signalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

struct CompareOptions
{
    std::string mode = "within";
    // The percentage stays text: checkOptions tests it with percentagePasses, and the run reads it
    // back through percentageText.
    std::string percent = "75";
    std::string range, range2;
    std::string report;
    std::string extension = "xl*";
    std::string ignore;
    bool dryRun = false;
    std::string outDir;
    unsigned jobs = 0;
    bool quiet = false;
    std::vector<std::string> workbooks;
};

// What the run tells the command line: the file in hand, failures, and the cells each workbook's comparison marked.
class CompareSession : public MessageSink,
                       public BusyPointer,
                       public ComparisonTexts,
                       public Yielder,
                       public ProgressSink,
                       public host::RangePrompt,
                       public batch::WorkbookResults
{
public:
    CompareSession(const CompareOptions &options, CliContext &context) : options_(options), context_(context)
    {
        mode_ = std::u16string(options.mode == "between" ? engine::kModeBetween : engine::kModeWithin);
        percentage_ = xlsx::utf8ToUtf16(options.percent);
        // The progress line is drawn only when stderr is a terminal and --quiet is absent. The
        // readout is still fed either way.
        progressShown_ = context.errIsTerminal && !options.quiet;
    }

    bool failed() const { return failed_; }

    // Messages: reports become one line each with their location; "Done." only without --quiet.
    MessageResult show(const std::string &text, const std::string &title, MessageIcon icon, MessageButtons) override
    {
        // Any drawn progress line is erased first, so a message never lands after a half-written
        // progress line.
        clearProgress();
        if (title == "Application Error") {
            fail();
            // The text is split into a description, up to the first "\r\n", and a location, up to
            // "\r\r". For example, "Bad range\r\nReading A1\r\rmore" prints "Bad range (Reading
            // A1)". Without "\r\r" the location runs to the end of the text.
            const std::size_t lineBreak = text.find("\r\n");
            const std::size_t supportLine = text.find("\r\r");
            const std::string description = text.substr(0, lineBreak);
            std::string where = lineBreak == std::string::npos
                                    ? std::string()
                                    : text.substr(lineBreak + 2, supportLine - lineBreak - 2);
            context_.err << "veltrane-cli compare: " << currentFile() << description;
            if (!where.empty())
                context_.err << " (" << where << ")";
            context_.err << "\n";
        } else if (icon == MessageIcon::Warning) {
            // A workbook refused or left unchanged: it was not handled.
            fail();
            // The file prefix is left out when the warning text already names the file, so the
            // path is not printed twice.
            context_.err << "veltrane-cli compare: " << (text.find(file_) == std::string::npos ? currentFile() : "")
                         << text << "\n";
        } else if (icon == MessageIcon::Information) {
            // Information messages are printed as warnings but do not call fail, so they do not
            // change the exit code.
            context_.err << "veltrane-cli compare: warning: " << text << "\n";
        } else if (text == "Done.") {
            if (!options_.quiet)
                context_.err << runSummary() << "\n" << text << "\n";
        } else {
            context_.err << text << "\n";
        }
        return MessageResult::Ok;
    }

    void setBusy(bool busy) override { busy_ = busy; }
    bool isBusy() const override { return busy_; }
    std::u16string modeText() override { return mode_; }
    std::u16string percentageText() override { return percentage_; }
    // SIGINT and SIGTERM are honoured here: the workbook in hand is closed unsaved and the run ends.
    void yield() override { checkpoint(); }
    // yield and checkpoint both just poll stopSignal. The run's 100 ms yield interval bounds how
    // long a signal waits to be seen.
    void checkpoint() override
    {
        if (stopSignal != 0)
            throw Cancellation{true};
    }

    // The range prompts: --range2 answers the prompt for the second range, --range every other one.
    host::RangePtr askRange(host::Application &app, const std::string &prompt) override
    {
        // The answer is chosen by comparing the prompt text: only kPromptRange2 gets --range2, and
        // every other prompt gets --range.
        const std::string &reference = prompt == engine::kPromptRange2 ? options_.range2 : options_.range;
        try {
            return app.parseReference(xlsx::utf8ToUtf16(reference));
        } catch (const std::exception &e) {
            // The error is printed once per prompt and file. Later rejections of the same prompt
            // in the same workbook only mark the failure.
            if (prompt != lastRejectedPrompt_ || file_ != lastRejectedFile_) {
                clearProgress();
                context_.err << "veltrane-cli compare: " << currentFile() << "range '" << reference << "': " << e.what()
                             << "\n";
                lastRejectedPrompt_ = prompt;
                lastRejectedFile_ = file_;
            }
            fail();
            return nullptr; // like a cancel: the workbook is left as it was
        }
    }

    void fileStarted(int index, int count, const std::string &path) override
    {
        // Per-file state is reset here because fileFinished reads it. The forced progress call
        // restarts the readout's clock and rate samples.
        fileFailed_ = false;
        fileCells_ = fileGroups_ = 0;
        copy_.clear();
        file_ = path;
        fileIndex_ = index;
        fileCount_ = count;
        lastShown_ = {};
        showProgress(0, 0, true);
    }
    void pairsDone(std::uint64_t done, std::uint64_t total) override { showProgress(done, total, false); }
    void fileFinished(int, int) override
    {
        clearProgress();
        // The file's counts are added to the run totals, and file_ is cleared so that messages
        // after the file carry no prefix.
        ++workbooks_;
        if (fileFailed_)
            ++failedWorkbooks_;
        totalCells_ += fileCells_;
        totalGroups_ += fileGroups_;
        if (!options_.quiet)
            context_.err << fileSummary() << "\n";
        file_.clear();
    }

    // Each workbook's marks go into the report; the workbook is saved (or copied) as the run decides.
    bool compared(const std::string &path, host::Workbook &, const host::WorkbookMarks &marks) override
    {
        // Distinct cells, a cell marked again counted once.
        host::CellPlaces cellPlaces;
        // Each mark is turned into a place number; sorting and removing duplicates counts distinct
        // cells, so marks on A1, B2 and A1 again give 2. Returning true never holds a workbook
        // back; --dry-run and --out-dir decide instead.
        std::vector<std::uint64_t> places;
        places.reserve(marks.cells.size());
        for (const host::MarkedCell &mark : marks.cells) {
            places.push_back(cellPlaces.of(mark));
            if (!options_.report.empty())
                addReportRow(path, mark);
        }
        std::sort(places.begin(), places.end());
        fileCells_ = std::size_t(std::unique(places.begin(), places.end()) - places.begin());
        fileGroups_ = std::size_t(marks.groups());
        return true;
    }
    void copied(const std::string &, const std::string &copy) override { copy_ = copy; }
    // The cancelled path is kept for the stop message in runCompare.
    void cancelled(const std::string &path) override
    {
        clearProgress();
        cancelled_ = path;
    }
    const std::string &cancelledPath() const { return cancelled_; }

    // One row per cell: a cell marked again (recoloured) keeps its frame colour and takes the later fill, group,
    // partner and score.
    void addReportRow(const std::string &path, const host::MarkedCell &mark)
    {
        const std::string sheet = xlsx::utf16ToUtf8(mark.sheet);
        // NUL separators keep the parts apart, so path "a" with sheet "b1" cannot share a key with
        // "ab" and "1". rowOf_ indexes rows_, which keeps first-mark order.
        const std::string key = path + '\0' + sheet + '\0' + mark.cell;
        auto [it, added] = rowOf_.emplace(key, rows_.size());
        if (added)
            rows_.push_back({path, sheet, mark.cell, xlsx::utf16ToUtf8(mark.text)});
        ReportRow &row = rows_[it->second];
        row.fill = mark.fillColor;
        // A recoloured mark leaves the frame colour from the cell's earlier mark in place.
        if (!mark.recoloured)
            row.border = mark.borderColor;
        row.group = mark.group;
        row.partner = mark.partnerCell.empty() ? std::string()
                                               : xlsx::utf16ToUtf8(mark.partnerSheet) + "!" + mark.partnerCell;
        row.score = mark.score;
    }

    // One row per marked cell with its last fill, its frame colour (empty when it has none from this run), the group
    // it belongs to (empty for a cell that took a fill that was there before the run), the other cell of the pair
    // that marked it last and that pair's score in percent, and the colours' names. Written whole or not at all: a
    // temporary file beside it is renamed over it.
    bool writeReport(const std::string &path) const
    {
        std::string out = "file,sheet,cell,text,fill,border,group,partner,score,fill name,border name\r\n";
        for (const ReportRow &row : rows_) {
            // Cell addresses and numbers go in bare; texts go through csvField. A border or group
            // of 0 is written as an empty field.
            out += csvField(row.file) + ',' + csvField(row.sheet) + ',' + row.cell + ',' + csvField(row.text) + ',' +
                   std::to_string(row.fill) + ',' + (row.border ? std::to_string(row.border) : std::string()) + ',' +
                   (row.group ? std::to_string(row.group) : std::string()) + ',' + csvField(row.partner) + ',' +
                   std::to_string(row.score) + ',' + csvField(host::colorIndexName(row.fill)) + ',' +
                   csvField(host::colorIndexName(row.border)) + "\r\n";
        }
        // writeWholeFile writes through a temporary file renamed over the target.
        return writeWholeFile(path, out);
    }

private:
    struct ReportRow
    {
        std::string file, sheet, cell, text;
        int fill = 0, border = 0, group = 0;
        std::string partner{};
        int score = 0;
    };

    static std::string counted(std::size_t n, const char *one, const char *many)
    {
        // For example, counted(1, ...) gives "1 cell" and counted(3, ...) gives "3 cells"; 0 takes
        // the plural.
        return std::to_string(n) + " " + (n == 1 ? one : many);
    }
    std::string fileSummary() const
    {
        // Precedence: a failure hides the counts, then dry run, then a written copy, then an
        // --out-dir run with no copy.
        if (fileFailed_)
            return file_ + ": failed";
        std::string line = file_ + ": " + counted(fileCells_, "cell", "cells") + " marked in " +
                           counted(fileGroups_, "group", "groups");
        if (options_.dryRun)
            line += " (dry run: not saved)";
        else if (!copy_.empty())
            line += " (copy written to " + copy_ + ")";
        else if (!options_.outDir.empty())
            line += " (no copy: nothing marked)";
        return line;
    }
    std::string runSummary() const
    {
        return counted(workbooks_, "workbook", "workbooks") + ": " + counted(totalCells_, "cell", "cells") +
               " marked in " + counted(totalGroups_, "group", "groups") + ", " + std::to_string(failedWorkbooks_) +
               " failed";
    }


    // failed_ is never reset and decides the exit code. fileFailed_ is reset in fileStarted and
    // feeds the per-file summary.
    void fail()
    {
        failed_ = true;
        fileFailed_ = true;
    }

    std::string currentFile() const { return file_.empty() ? std::string() : file_ + ": "; }

    // "file 2 of 5: book.xlsx: 37% (15.4M of 900M pairs), 0:02 elapsed, 0:04 left", at most five times a second.
    void showProgress(std::uint64_t done, std::uint64_t total, bool force)
    {
        const auto now = std::chrono::steady_clock::now();
        // The readout is updated even when nothing is drawn or the 200 ms throttle skips drawing,
        // so its rate samples stay current.
        if (force)
            readout_.start(now);
        else
            readout_.update(done, total, now);
        if (!progressShown_)
            return;
        if (!force && now - lastShown_ < std::chrono::milliseconds(200))
            return;
        lastShown_ = now;
        std::string line = "file " + std::to_string(fileIndex_) + " of " + std::to_string(fileCount_) + ": " +
                           std::filesystem::path(file_).filename().string();
        const std::string figures = readout_.text();
        if (!figures.empty())
            line += ": " + figures;
        // "\r" returns to the start of the line and the ANSI "\x1b[K" erases what remains of the
        // previous, longer line.
        context_.err << '\r' << line << "\x1b[K" << std::flush;
        progressOnScreen_ = true;
    }
    void clearProgress()
    {
        // Writes only when a line is on screen, so output to a non-terminal never receives control
        // sequences.
        if (progressOnScreen_)
            context_.err << "\r\x1b[K" << std::flush;
        progressOnScreen_ = false;
    }

    const CompareOptions &options_;
    CliContext &context_;
    std::u16string mode_, percentage_;
    bool busy_ = false;
    bool failed_ = false;
    bool progressShown_ = false;
    bool progressOnScreen_ = false;
    std::string file_;
    int fileIndex_ = 0, fileCount_ = 0;
    std::chrono::steady_clock::time_point lastShown_;
    batch::ProgressReadout readout_;
    std::string lastRejectedPrompt_, lastRejectedFile_;
    std::vector<ReportRow> rows_;
    std::unordered_map<std::string, std::size_t> rowOf_;
    bool fileFailed_ = false;
    std::size_t fileCells_ = 0, fileGroups_ = 0;
    std::string copy_, cancelled_;
    std::size_t workbooks_ = 0, failedWorkbooks_ = 0, totalCells_ = 0, totalGroups_ = 0;
};

class PathList : public batch::FileList
{
public:
    explicit PathList(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    int count() override { return static_cast<int>(paths_.size()); }
    // Indices run from 1, as FileList asks; at() throws for an index outside 1..count.
    std::string item(int index) override { return paths_.at(static_cast<std::size_t>(index - 1)); }

private:
    std::vector<std::string> paths_;
};

// Checks what can be checked before any workbook is opened; prints the problem and returns false.
bool checkOptions(const CompareOptions &options, CliContext &context)
{
    // These checks need no file: empty extension, percentage, --out-dir with --dry-run, then the
    // range options. The first problem ends the command with exit code 2.
    if (options.extension.empty()) {
        context.err << "veltrane-cli compare: the extension must not be empty (use * for all files)\n";
        return false;
    }
    if (!engine::percentagePasses(xlsx::utf8ToUtf16(options.percent))) {
        context.err << "veltrane-cli compare: " << engine::kPercentageMessage << "\n";
        return false;
    }
    if (!options.outDir.empty() && options.dryRun) {
        context.err << "veltrane-cli compare: --out-dir writes copies; --dry-run writes nothing; choose one\n";
        return false;
    }
    return checkRangeOptions("compare", options.mode, options.range, options.range2, context);
}

// The folder for copies: made when missing; it must be a folder this user can write to.
bool prepareOutDir(const std::string &folder, CliContext &context)
{
    // The creation error is reported only when the path ends up not being a folder. Write and
    // search permission are both needed to create files inside it.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder)) {
        context.err << "veltrane-cli compare: --out-dir " << folder << " is not a folder"
                    << (error ? " (" + error.message() + ")" : std::string()) << "\n";
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        context.err << "veltrane-cli compare: cannot write into --out-dir " << folder << "\n";
        return false;
    }
    return true;
}

int runCompare(const CompareOptions &options, CliContext &context)
{
    if (!checkOptions(options, context))
        return 2;
    const std::optional<engine::MatchOptions> matchOptions = matchOptionsOption(options.ignore, context, "compare");
    if (!matchOptions)
        return 2;

    // The one session serves as message sink, busy pointer, comparison texts and yielder. The
    // factory is also given it.
    CompareSession session(options, context);
    xlsx::XlsxApplicationFactory factory(&session);
    batch::BatchRunServices services{factory, session, session, session, session};
    services.progress = &session;
    services.jobs = options.jobs;
    services.results = &session;
    services.save = !options.dryRun;
    services.outDir = options.outDir;
    services.matchOptions = *matchOptions;
    services.yieldInterval = std::chrono::milliseconds(100); // also how soon a stop signal is honoured
    batch::BatchRun run(services);
    // Installed before the folder walk, so a stop while folders are being listed also ends the
    // command with the signal's code.
    StopSignals catchStops;
    // The message says whether a workbook was left as it was or nothing was touched. It returns
    // 128 plus the signal number.
    auto stopped = [&] {
        context.err << "veltrane-cli compare: stopped by " << signalName(stopSignal) << "; "
                    << (session.cancelledPath().empty()
                            ? std::string("nothing was changed")
                            : session.cancelledPath() + " was left as it was and the workbooks after it were not "
                                                        "compared")
                    << "\n";
        return 128 + int(stopSignal);
    };
    files::WalkServices walk{session, session, services.config};
    std::vector<std::string> workbooks;
    try {
        workbooks = workbookPaths(options.workbooks, options.extension, walk);
    } catch (const Cancellation &) {
        return stopped();
    }
    // The report path is checked against the resolved workbooks, and the copy folder is prepared,
    // before any workbook is opened. A bad path exits 2 with nothing changed.
    if (!options.report.empty() && !checkReportPath("compare", options.report, workbooks, context.err))
        return 2;
    if (!options.outDir.empty() && !prepareOutDir(options.outDir, context))
        return 2;
    PathList list(std::move(workbooks));
    run.PushButton2_Click(list);
    // A stopped run returns before the report is written, so a stop leaves no report.
    if (run.stopped())
        return stopped();

    // The report is written only after the whole run. Failing to write it gives exit 1 even when
    // every workbook was handled.
    if (!options.report.empty() && !session.writeReport(options.report)) {
        context.err << "veltrane-cli compare: cannot write the report " << options.report << "\n";
        return 1;
    }
    return session.failed() ? 1 : 0;
}

} // namespace

void addCompareCommand(CLI::App &app, CliContext &context)
{
    auto options = std::make_shared<CompareOptions>();
    auto *command = app.add_subcommand(
        "compare", "Find fuzzy duplicate cells in each workbook and mark them in place, as \"Start Comparing\" does");
    command
        ->add_option("--mode", options->mode,
                     "within: every cell of --range against every other one (default); between: every cell of "
                     "--range against every cell of --range2")
        ->check(CLI::IsMember({"within", "between"}));
    command->add_option("--percent", options->percent,
                        "A pair matches when its similarity reaches this percentage, 1 to 100 (default 75)");
    command
        ->add_option("--range", options->range,
                     "The range to examine (the first range in between mode), as typed in the range prompt: "
                     "A1:C9, 'My sheet'!A:A, A1:A9,C1:C9")
        ->required();
    command->add_option("--range2", options->range2, "The second range (between mode)");
    command->add_option("--ignore", options->ignore, kIgnoreHelp);
    command->add_option("--report", options->report,
                        "Write a CSV with one row per marked cell: file, sheet, cell, text, fill colour index, "
                        "border colour index (empty for a fill copied from its partner), group number (empty for a "
                        "fill copied from a cell filled before the run), partner (the other cell of the pair, "
                        "Sheet!A1), score (percent), fill colour name, border colour name. Written whole at the end; "
                        "it may not be a folder or one of the workbooks");
    command->add_option("--out-dir", options->outDir,
                        "Leave the workbooks as they are and write each one with marks as a copy into this folder "
                        "(made when missing; same name, a name already there gets \" (2)\", \" (3)\" ...)");
    command->add_option("--ext", options->extension,
                        "Extension of the workbooks taken from a folder argument (default xl*)");
    command->add_flag("--dry-run", options->dryRun,
                      "Compare and report, but save nothing (workbooks are only read: no lock file is written, and a "
                      "read-only or held workbook is compared too)");
    command->add_option("--jobs", options->jobs, "Scoring threads (default: one per core)");
    command->add_flag("--quiet", options->quiet, "No progress line and no closing \"Done.\"");
    command
        ->add_option(
            "workbook", options->workbooks,
            "The workbooks (.xlsx, .xlsm, .xltx, .xltm), in order; a folder stands for every workbook below it, "
            "folder by folder, breadth first")
        ->required();
    command->footer(
        "Each workbook is opened, compared and saved in place in turn; cells without a fill that take part in a "
        "matching pair get a thick coloured frame and a fill, one colour per group. Problems are reported on "
        "stderr with the step that failed; progress goes to stderr when it is a terminal.\n"
        "A workbook that is read-only, lies in a folder where no file can be created, or is held by another program "
        "(a lock file .~lock.NAME# or an owner file ~$NAME beside it) is skipped with the reason, before its range "
        "is used; so is a range on a sheet protected against formatting. While a workbook is held, a lock file "
        "beside it tells LibreOffice and other runs. A workbook that changed on disk since it was opened is not "
        "written over. Formula cells without a stored result compare as empty, with a warning.\n"
        "Without --quiet the run ends with one line per workbook (cells marked, groups; \"failed\" for one not "
        "handled) and one for the run (workbooks, cells marked, groups, failed workbooks) before \"Done.\".\n"
        "SIGINT (Ctrl+C) or SIGTERM stops the run within a fraction of a second: the workbook in hand is closed "
        "unsaved (its lock file removed), saved ones stay saved, the rest are not touched; exit status 130 or 143.\n"
        "Exit status: 0 when every workbook was handled, 1 when any step failed or a workbook was skipped, 2 for a "
        "usage error.");
    // The exit code comes from runCompare; runCli returns it once parsing ends.
    command->callback([options, &context] { context.exitCode = runCompare(*options, context); });
}

} // namespace veltrane::cli
