// The batch run: for each listed workbook in turn a fresh instance opens it, the comparison works on it, and it is
// saved and the instance told to quit. A file that cannot be opened is reported once and skipped.
#include "BatchRun.h"

#include "host/Error.h"
#include "host/ErrorTrap.h"
#include "host/IsInstalled.h"

namespace veltrane::batch {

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
    ErrorTrap trap(locationTag("Form1", "PushButton2_Click"), s.messages, s.config);
    int count = 0;
    trap.step(104, [&] { count = files.count(); });
    if (count <= 0) {
        trap.step(140, [&] {
            s.messages.show("No files added.", applicationTitle(), MessageIcon::None, MessageButtons::Ok);
        });
        return;
    }

    const engine::CompareServices compare{s.messages, s.pointer,  s.texts,    s.yielder,   s.config,
                                          s.jobs,     s.progress, s.observer, s.algorithm, s.yieldInterval};
    s.pointer.setBusy(true); // 106
    // 108: the number of items is read once; items added during the run wait for the next one.
    for (int i = 1; i <= count; ++i) {
        std::string path;
        trap.step(110, [&] { path = files.item(i); });
        if (s.progress)
            s.progress->fileStarted(i, count, path);
        s.pointer.setBusy(true); // 112
        host::ApplicationPtr app;
        if (!trap.step(114, [&] { app = host::OpenWorkbook(s.factory, path); })) {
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
