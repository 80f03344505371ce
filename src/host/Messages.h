// How the core talks to the user: message boxes, the busy pointer, the texts of the option controls, yields to the
// window system and progress. The window, the command line and test recorders implement these.
#pragma once

#include <cstdint>
#include <string>

namespace veltrane {

enum class MessageIcon
{
    None,
    Warning,
    Question,
    Information
};
enum class MessageButtons
{
    Ok,
    YesNo
};
enum class MessageResult
{
    Ok,
    Yes,
    No
};

class MessageSink
{
public:
    virtual ~MessageSink() = default;
    // Shows one message and waits for the answer. Texts are UTF-8; line breaks are CR LF or CR as given.
    virtual MessageResult show(const std::string &text, const std::string &title, MessageIcon icon,
                               MessageButtons buttons) = 0;
};

// The main window's mouse pointer, the shared sign that a run or a folder import is active.
class BusyPointer
{
public:
    virtual ~BusyPointer() = default;
    virtual void setBusy(bool busy) = 0;
    virtual bool isBusy() const = 0;
};

// The texts of the mode box and the percentage box, read at the moments the comparison needs them.
class ComparisonTexts
{
public:
    virtual ~ComparisonTexts() = default;
    virtual std::u16string modeText() = 0;
    virtual std::u16string percentageText() = 0;
};

// Thrown by a yield or a checkpoint when the user asked to stop: the workbook in hand is closed without saving;
// with wholeRun the batch ends there, otherwise it goes on with the next workbook. No error trap reports it.
struct Cancellation
{
    bool wholeRun = false;
};

// Lets the window system process pending events so the window repaints and stays responsive. Either call may
// throw Cancellation.
class Yielder
{
public:
    virtual ~Yielder() = default;
    virtual void yield() = 0;
    // A point between steps where a stop may be honoured without letting the window system run.
    virtual void checkpoint() {}
};

// Progress of a long run. All calls come from the thread that runs the batch.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    virtual void fileStarted(int index, int count, const std::string &path) = 0;
    virtual void pairsDone(std::uint64_t done, std::uint64_t total) = 0;
    virtual void fileFinished(int index, int count) = 0;
};

} // namespace veltrane
