// The batch run: for each listed workbook in turn a fresh instance opens it, the comparison works on it, and it is
// saved and the instance told to quit. A file that cannot be opened is reported once and skipped.
#include "BatchRun.h"

#include "host/Error.h"
#include "host/ErrorTrap.h"
#include "host/IsInstalled.h"
#include "host/Utf.h"

#include <optional>

namespace veltrane::batch {

namespace {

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

} // namespace

BatchRun::BatchRun(const BatchRunServices &services) : services_(services) {}

void BatchRun::PushButton2_Click(FileList &files)
{
    if (running_) // 100
        return;
    running_ = true; // 102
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

    const engine::CompareServices compare{s.messages, s.pointer,  s.texts,     s.yielder,       s.config,   s.jobs,
                                          s.progress, s.observer, s.algorithm, s.yieldInterval, &percentage};
    s.pointer.setBusy(true); // 106
    // 108: the number of items is read once; items added during the run wait for the next one.
    for (int i = 1; i <= count; ++i) {
        std::string path;
        trap.step(110, [&] { path = files.item(i); });
        if (s.progress)
            s.progress->fileStarted(i, count, path);
        s.pointer.setBusy(true); // 112
        host::ApplicationPtr app;
        std::string refusal;
        const bool opened = trap.step(114, [&] {
            try {
                app = host::OpenWorkbook(s.factory, path, !s.save); // a dry run changes nothing and claims nothing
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
            continue; // reported once; nothing of an earlier file is touched again
        }
        s.pointer.setBusy(true); // 116
        host::WorkbookPtr workbook;
        trap.step(118, [&] {
            host::Workbooks &books = app->workbooks();
            workbook = books.item(books.count());
        });
        warnUncalculatedFormulas(s, path, workbook.get());
        s.pointer.setBusy(true); // 120
        trap.step(122, [&] { engine::CreateFuzzyCompare(*app, compare); });
        if (s.save)
            trap.step(124, [&] {
                if (!workbook)
                    throw objectNotSetError();
                workbook->save();
            });
        trap.step(126, [&] { app->quit(); });
        if (s.progress)
            s.progress->fileFinished(i, count);
    }
    trap.step(136, [&] { s.messages.show("Done.", applicationTitle(), MessageIcon::None, MessageButtons::Ok); });
    s.pointer.setBusy(false); // 138
}

} // namespace veltrane::batch
