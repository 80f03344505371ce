// The one error type of the system: a number (the spreadsheet host's or the runtime's) and a description.
// Reports show the description only; the number lets a procedure react to one specific error.
#pragma once

#include <stdexcept>
#include <string>

namespace veltrane {

namespace errnum {
constexpr int Overflow = 6;
constexpr int OutOfMemory = 7;
constexpr int TypeMismatch = 13;
constexpr int FileNotFound = 53;
constexpr int PermissionDenied = 70;
constexpr int FileAccess = 75; // the file may not be changed: read-only, or held by another program
constexpr int PathNotFound = 76;
constexpr int ObjectNotSet = 91;
constexpr int HostUnavailable = 462; // the instance has quit or cannot be reached
constexpr int ApplicationDefined = 1004;
constexpr int BufferTooSmall = 20476; // the file dialog's result did not fit
} // namespace errnum

class Error : public std::runtime_error
{
public:
    Error(int number, const std::string &description) : std::runtime_error(description), number_(number) {}

    int number() const noexcept { return number_; }
    std::string description() const { return what(); }

private:
    int number_;
};

// The standard errors, with the descriptions the runtime gives them.
inline Error overflowError() { return Error(errnum::Overflow, "Overflow"); }
inline Error outOfMemoryError() { return Error(errnum::OutOfMemory, "Out of memory"); }
inline Error typeMismatchError() { return Error(errnum::TypeMismatch, "Type mismatch"); }
inline Error objectNotSetError() { return Error(errnum::ObjectNotSet, "Object variable or With block variable not set"); }

} // namespace veltrane
