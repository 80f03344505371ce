// Error texts of the embedded workbook engine.
#include "XlsxError.h"

namespace veltrane::xlsx {

// Each kind maps to one number; the five kinds that are not about reaching the file share the
// application-defined number.
int errorNumber(XlsxErrorKind kind)
{
    switch (kind) {
    case XlsxErrorKind::FileNotFound:
        return errnum::FileNotFound;
    case XlsxErrorKind::AccessDenied:
        return errnum::PermissionDenied;
    case XlsxErrorKind::NotChangeable:
        return errnum::FileAccess;
    case XlsxErrorKind::NotAPackage:
    case XlsxErrorKind::BrokenPart:
    case XlsxErrorKind::UnsupportedFormat:
    case XlsxErrorKind::SaveFailed:
    case XlsxErrorKind::SaveInterrupted:
        return errnum::ApplicationDefined;
    }
    // Reached only by a value outside the listed kinds (a cast integer), since the switch has no
    // default.
    return errnum::ApplicationDefined;
}

// The two save kinds share one sentence; the reason given to the error is what tells them apart.
const char *kindText(XlsxErrorKind kind)
{
    switch (kind) {
    case XlsxErrorKind::FileNotFound:
        return "could not be found";
    case XlsxErrorKind::AccessDenied:
        return "cannot be accessed";
    case XlsxErrorKind::NotChangeable:
        return "cannot be changed";
    case XlsxErrorKind::NotAPackage:
        return "is not a workbook package";
    case XlsxErrorKind::BrokenPart:
        return "is damaged";
    case XlsxErrorKind::UnsupportedFormat:
        return "is in a format that cannot be read";
    case XlsxErrorKind::SaveFailed:
    case XlsxErrorKind::SaveInterrupted:
        return "could not be saved";
    }
    return "cannot be used";
}

namespace {

// Builds the message from its pieces: NotAPackage, file "a.xlsx", no part and reason "no workbook
// part" gives "'a.xlsx' is not a workbook package: no workbook part."
std::string describe(XlsxErrorKind kind, const std::string &file, const std::string &part, const std::string &reason)
{
    std::string text = "'" + file + "' " + kindText(kind);
    if (!part.empty())
        text += " (part " + part + ")";
    if (!reason.empty())
        text += ": " + reason;
    // Only SaveFailed promises that the file is unchanged.
    if (kind == XlsxErrorKind::SaveFailed)
        text += ". The file on disk is unchanged";
    text += ".";
    return text;
}

} // namespace

// The number and message are fixed once here, and the kind, file, part and reason are also kept
// apart so callers can read them without taking the message apart.
XlsxError::XlsxError(XlsxErrorKind kind, const std::string &file, const std::string &part, const std::string &reason)
    : Error(errorNumber(kind), describe(kind, file, part, reason)), kind_(kind), file_(file), part_(part),
      reason_(reason)
{
}

} // namespace veltrane::xlsx
