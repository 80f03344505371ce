// The error convention of trapping procedures: each step has a line number; a failing step is reported with the
// procedure's location tag and that line, and the procedure goes on with the next step. A Cancellation passes through.
#pragma once

#include "AppConfig.h"
#include "Messages.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace veltrane {

// The report text: description, CR LF, location tag, "at line " and the number, CR CR, the support line.
std::string errorReportText(std::string_view description, std::string_view locationTag, int line,
                            std::string_view supportAddress);

// The location tag "in Veltrane2021/08/31.<module>.<procedure> ".
std::string locationTag(std::string_view module, std::string_view procedure);

// Number and description of whatever a step threw (an Error, std::bad_alloc, any other exception).
struct CaughtError
{
    int number = 0;
    std::string description;
};
CaughtError describeException(std::exception_ptr error);

class ErrorTrap
{
public:
    ErrorTrap(std::string tag, MessageSink &messages, const AppConfig &config)
        : tag_(std::move(tag)), messages_(messages), config_(config)
    {
    }

    const std::string &tag() const { return tag_; }

    // Runs one numbered step. Returns false when it failed; the failure has been reported.
    template <class Step> bool step(int line, Step &&body)
    {
        try {
            std::forward<Step>(body)();
            return true;
        } catch (const Cancellation &) {
            throw; // a stop is no error
        } catch (...) {
            report(line, std::current_exception());
            return false;
        }
    }

    // The test of a conditional step. A test that fails is reported and counts as true, so the guarded step runs.
    template <class Test> bool test(int line, Test &&condition)
    {
        try {
            return static_cast<bool>(std::forward<Test>(condition)());
        } catch (const Cancellation &) {
            throw;
        } catch (...) {
            report(line, std::current_exception());
            return true;
        }
    }

    void report(int line, std::exception_ptr error);
    void report(int line, const std::string &description);

    int reportCount() const { return reports_; }

private:
    std::string tag_;
    MessageSink &messages_;
    const AppConfig &config_;
    int reports_ = 0;
};

} // namespace veltrane
