// The batch run: for each listed workbook in turn a fresh instance opens it, the comparison works on it, and it is
// saved and the instance told to quit. A file that cannot be opened is reported once and skipped.
#include "BatchRun.h"

#include "engine/Marks.h"

#include "host/Error.h"
#include "host/ErrorTrap.h"
#include "host/IsInstalled.h"
#include "host/Utf.h"

#include <filesystem>
#include <optional>
#include <set>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace veltrane::batch {

namespace {

// Hands the memory a comparison freed back to the system before the save asks for more. Its many small blocks lie
// in the middle of the heap, where the allocator would otherwise keep them, while the save's large buffers are
// mapped anew: with a million cells that is some hundreds of megabytes held for nothing.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Formula cells without a stored result read as empty: one notice per workbook, before its range is asked for.
void warnUncalculatedFormulas(const BatchRunServices &s, const std::string &path, host::Workbook *workbook)
{
    host::UncalculatedFormulas found;
    try {
        if (workbook)
            found = workbook->uncalculatedFormulas();
    } catch (...) {
        return; // the steps on the workbook report its failures
    }
    if (found.count <= 0)
        return;
    const std::string where = found.firstCell + " on sheet '" + utf16ToUtf8(found.firstSheet) + "'";
    const std::string cells = found.count == 1 ? "1 formula cell has no stored result (" + where + "), so it compares"
                                               : std::to_string(found.count) +
                                                     " formula cells have no stored result (the first is " + where +
                                                     "), so they compare";
    s.messages.show("'" + path + "': " + cells +
                        " as empty. To compare their values, open the workbook in a spreadsheet program, let it "
                        "calculate, save it, and run again.",
                    applicationTitle(), MessageIcon::Information, MessageButtons::Ok);
}

// Cells whose style or shared string index lies beyond the workbook's tables read with the default style or as
// empty text: one notice per workbook naming the first of them.
void warnOutOfRangeIndexes(const BatchRunServices &s, const std::string &path, host::Workbook *workbook)
{
    host::OutOfRangeIndexes found;
    try {
        if (workbook)
            found = workbook->outOfRangeIndexes();
    } catch (...) {
        return; // the steps on the workbook report its failures
    }
    if (found.count <= 0)
        return;
    const bool style = found.firstTable == "style";
    std::string text = "'" + path + "': cell " + found.firstCell + " on sheet '" + utf16ToUtf8(found.firstSheet) +
                       "' points to " + found.firstTable + " " + found.firstIndex + ", but the workbook has " +
                       std::to_string(found.firstTableSize) + (style ? " style" : " shared string") +
                       (found.firstTableSize == 1 ? "" : "s") +
                       (style ? ", so it reads with the default style" : ", so it reads as empty text");
    if (found.count > 1)
        text += " (" + std::to_string(found.count - 1) + (found.count == 2 ? " more cell points" : " more cells point") +
                " beyond a table and reads the same way)";
    s.messages.show(text + ".", applicationTitle(), MessageIcon::Information, MessageButtons::Ok);
}

// Counts the pairs of one comparison and times its scoring, passing the progress on.
class ComparisonMeter : public ProgressSink
{
public:
    explicit ComparisonMeter(ProgressSink *next) : next_(next) {}
    void fileStarted(int index, int count, const std::string &path) override
    {
        if (next_)
            next_->fileStarted(index, count, path);
    }
    void pairsDone(std::uint64_t done, std::uint64_t total) override
    {
        if (!started_) {
            started_ = true;
            start_ = std::chrono::steady_clock::now();
        }
        total_ = total;
        if (next_)
            next_->pairsDone(done, total);
    }
    void fileFinished(int index, int count) override
    {
        if (next_)
            next_->fileFinished(index, count);
    }
    std::uint64_t pairs() const { return total_; }
    double seconds() const
    {
        return started_ ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() : 0.0;
    }

private:
    ProgressSink *next_;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_;
    std::uint64_t total_ = 0;
};

// A name in folder for a copy of the workbook at path that is neither there nor taken earlier in this run.
std::string copyTarget(const std::string &folder, const std::string &path, std::set<std::string> &taken)
{
    namespace fs = std::filesystem;
    const fs::path name = fs::path(path).filename();
    for (int n = 1;; ++n) {
        fs::path candidate = fs::path(folder) / name;
        if (n > 1)
            candidate = fs::path(folder) /
                        (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error)) && !taken.count(candidate.string())) {
            taken.insert(candidate.string());
            return candidate.string();
        }
    }
}

} // namespace

BatchRun::BatchRun(const BatchRunServices &services) : services_(services) {}

void BatchRun::PushButton2_Click(FileList &files)
{
    if (running_) // 100
        return;
    running_ = true; // 102
    stopped_ = false;
    struct ClearFlag
    {
        bool &flag;
        ~ClearFlag() { flag = false; } // 142, whatever happens on the way
    } clearFlag{running_};

    const BatchRunServices &s = services_;
    // A percentage that fails the window's check is never used (a stored value can be out of range).
    const std::optional<int> threshold = engine::checkedThreshold(s.texts.percentageText());
    if (!threshold) {
        s.messages.show(engine::kPercentageMessage, applicationTitle(), MessageIcon::None, MessageButtons::Ok);
        return;
    }
    engine::PercentageInForce percentage(*threshold);

    ErrorTrap trap(locationTag("Form1", "PushButton2_Click"), s.messages, s.config);
    int count = 0;
    trap.step(104, [&] { count = files.count(); });
    if (count <= 0) {
        trap.step(140, [&] {
            s.messages.show("No files added.", applicationTitle(), MessageIcon::None, MessageButtons::Ok);
        });
        return;
    }

    ComparisonMeter meter(s.progress);
    engine::MarkCollector collector(s.observer);
    engine::CompareServices compare{s.messages, s.pointer, s.texts,     s.yielder,       s.config,   s.jobs,
                                    &meter,     &collector, s.algorithm, s.yieldInterval, &percentage};
    compare.matchOptions = s.matchOptions;
    // Copies into a folder leave the listed workbooks as they are: they are only read.
    const bool readOnly = !s.save || !s.outDir.empty();
    std::set<std::string> copies;
    s.pointer.setBusy(true); // 106
    // One workbook: opened, compared, saved (or copied) and closed. A stop (Cancellation) closes it unsaved.
    host::ApplicationPtr app;
    std::string path;
    auto handleWorkbook = [&](int i) {
        s.yielder.checkpoint();
        trap.step(110, [&] { path = files.item(i); });
        if (s.progress)
            s.progress->fileStarted(i, count, path);
        s.pointer.setBusy(true); // 112
        std::string refusal;
        const bool opened = trap.step(114, [&] {
            try {
                app = host::OpenWorkbook(s.factory, path, readOnly); // a dry run changes nothing and claims nothing
            } catch (const Error &error) {
                if (error.number() != errnum::FileAccess)
                    throw;
                refusal = error.description(); // a file that may not be changed now: the user's to sort out
            }
        });
        if (!refusal.empty())
            s.messages.show(refusal + " It was skipped and left as it was.", applicationTitle(), MessageIcon::Warning,
                            MessageButtons::Ok);
        if (!opened || !app) {
            if (s.progress)
                s.progress->fileFinished(i, count);
            return; // reported once; nothing of an earlier file is touched again
        }
        s.pointer.setBusy(true); // 116
        host::WorkbookPtr workbook;
        trap.step(118, [&] {
            host::Workbooks &books = app->workbooks();
            workbook = books.item(books.count());
        });
        warnUncalculatedFormulas(s, path, workbook.get());
        warnOutOfRangeIndexes(s, path, workbook.get());
        s.pointer.setBusy(true); // 120
        meter = ComparisonMeter(s.progress);
        collector.take();
        host::WorkbookMarks marks;
        bool keep = true;
        trap.step(122, [&] {
            marks.mode = s.texts.modeText();
            marks.matchOptions = s.matchOptions.names();
            marks.comparedAt = engine::utcTimestamp();
            engine::CreateFuzzyCompare(*app, compare);
            releaseFreedMemory();
            marks.percentage = percentage.hundredths();
            marks.pairsCompared = meter.pairs();
            marks.seconds = meter.seconds();
            marks.cells = collector.take();
            if (s.results && workbook)
                keep = s.results->compared(path, *workbook, marks);
        });
        s.yielder.checkpoint(); // a stop asked for now still leaves the workbook as it was
        if (s.save && keep)
            trap.step(124, [&] {
                if (!workbook)
                    throw objectNotSetError();
                if (!marks.cells.empty())
                    workbook->recordMarks(marks);
                if (s.outDir.empty())
                    workbook->save();
                else if (!marks.cells.empty()) {
                    const std::string copy = copyTarget(s.outDir, path, copies);
                    workbook->saveCopyAs(copy);
                    if (s.results)
                        s.results->copied(path, copy);
                }
            });
        trap.step(126, [&] { app->quit(); });
        if (s.progress)
            s.progress->fileFinished(i, count);
    };
    // 108: the number of items is read once; items added during the run wait for the next one.
    for (int i = 1; i <= count; ++i) {
        app.reset();
        path.clear();
        try {
            handleWorkbook(i);
        } catch (const Cancellation &stop) {
            if (app) {
                try {
                    app->quit(); // unsaved: its changes go, its lock is released
                } catch (...) {
                }
            }
            if (s.progress)
                s.progress->fileFinished(i, count);
            if (s.results && !path.empty())
                s.results->cancelled(path);
            if (stop.wholeRun) {
                stopped_ = true;
                s.pointer.setBusy(false);
                return;
            }
        }
    }
    trap.step(136, [&] { s.messages.show("Done.", applicationTitle(), MessageIcon::None, MessageButtons::Ok); });
    s.pointer.setBusy(false); // 138
}

} // namespace veltrane::batch
