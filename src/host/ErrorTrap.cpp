// The error report and the trap helper shared by every trapping procedure.
#include "ErrorTrap.h"

#include "Error.h"

#include <new>

namespace veltrane {

std::string errorReportText(std::string_view description, std::string_view locationTag, int line,
                            std::string_view supportAddress)
{
    std::string text;
    text.append(description);
    text.append("\r\n");
    text.append(locationTag);
    text.append("at line ");
    text.append(std::to_string(line));
    text.append("\r\r");
    text.append("Please email screenshot of this message to ");
    text.append(supportAddress);
    return text;
}

std::string locationTag(std::string_view module, std::string_view procedure)
{
    std::string tag = "in Veltrane2021/08/31.";
    tag.append(module);
    tag.push_back('.');
    tag.append(procedure);
    // The trailing blank separates the tag from "at line " in the report text.
    tag.push_back(' ');
    return tag;
}

CaughtError describeException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return {e.number(), e.description()};
    } catch (const std::bad_alloc &) {
        return {errnum::OutOfMemory, "Out of memory"};
    } catch (const std::exception &e) {
        return {errnum::ApplicationDefined, e.what()};
    } catch (...) {
        // Anything not derived from std::exception gets the generic application-defined error.
        return {errnum::ApplicationDefined, "Application-defined or object-defined error"};
    }
}

void ErrorTrap::report(int line, std::exception_ptr error)
{
    // Only the description is shown; the number is dropped here.
    report(line, describeException(error).description);
}

void ErrorTrap::report(int line, const std::string &description)
{
    // The count goes up before the message is shown, so a message sink that throws still leaves
    // the report counted.
    ++reports_;
    messages_.show(errorReportText(description, tag_, line, config_.supportAddress), "Application Error",
                   MessageIcon::Warning, MessageButtons::Ok);
}

} // namespace veltrane
