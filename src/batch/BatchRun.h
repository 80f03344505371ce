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
    engine::CompareAlgorithm algorithm = engine::CompareAlgorithm::Fast;
    std::chrono::milliseconds yieldInterval{20};
};

class BatchRun
{
public:
    explicit BatchRun(const BatchRunServices &services);

    // The click on "Start Comparing". Returns at once, silently, when a run is already in progress.
    void PushButton2_Click(FileList &files);
    bool running() const { return running_; }

private:
    BatchRunServices services_;
    bool running_ = false;
};

} // namespace veltrane::batch
