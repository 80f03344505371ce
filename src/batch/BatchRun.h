// The batch run behind "Start Comparing": every listed workbook in turn is opened in a fresh instance, compared,
// saved and closed.
#pragma once

#include "engine/FuzzyCompare.h"
#include "host/AppConfig.h"
#include "host/Host.h"
#include "host/Messages.h"

#include <chrono>
#include <string>

namespace veltrane::batch {

// The file list as the run reads it: the number of items once, each item's text when its turn comes.
class FileList
{
public:
    virtual ~FileList() = default;
    virtual int count() = 0;
    virtual std::string item(int index) = 0; // from 1
};

// Told of each workbook's comparison before it is saved.
class WorkbookResults
{
public:
    virtual ~WorkbookResults() = default;
    // What the comparison of the workbook at path marked. Returns false to keep the workbook from being saved (its
    // marks are discarded with it).
    virtual bool compared(const std::string &path, host::Workbook &workbook, const host::WorkbookMarks &marks) = 0;
    // The workbook at path was written as a copy (the run's output folder).
    virtual void copied(const std::string & /*path*/, const std::string & /*copy*/) {}
    // The user stopped the workbook at path: it was closed without saving.
    virtual void cancelled(const std::string & /*path*/) {}
};

// What the run and the comparison need from the front end.
struct BatchRunServices
{
    host::ApplicationFactory &factory;
    MessageSink &messages;
    BusyPointer &pointer;
    ComparisonTexts &texts;
    Yielder &yielder;
    ProgressSink *progress = nullptr;
    AppConfig config{};
    unsigned jobs = 0;                           // scoring threads; 0 = one per core
    engine::CompareObserver *observer = nullptr; // told of every cell the comparison marks
    bool save = true;                            // false: the workbooks are compared but not saved
    // When set, the listed workbooks are opened read-only and each one with marks is written as a copy into this
    // folder (same name; a name already there or already written gets " (2)", " (3)" ... before its extension).
    std::string outDir{};
    WorkbookResults *results = nullptr;          // told of each comparison; may keep a workbook from being saved
    engine::MatchOptions matchOptions{};         // how texts are prepared before scoring; all off by default
    engine::CompareAlgorithm algorithm = engine::CompareAlgorithm::Fast;
    std::chrono::milliseconds yieldInterval{20};
};

class BatchRun
{
public:
    explicit BatchRun(const BatchRunServices &services);

    // The click on "Start Comparing". Returns at once, silently, when a run is already in progress. A Cancellation
    // from the front end's yields or checkpoints closes the workbook in hand unsaved; one for the whole run ends the
    // run there, without "Done.".
    void PushButton2_Click(FileList &files);
    bool running() const { return running_; }
    bool stopped() const { return stopped_; } // the last run was stopped as a whole

private:
    BatchRunServices services_;
    bool running_ = false;
    bool stopped_ = false;
};

} // namespace veltrane::batch
