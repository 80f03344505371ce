// Errors of the embedded workbook engine: what went wrong (the kind), with which file and which part of it.
#pragma once

#include "host/Error.h"

#include <string>

namespace veltrane::xlsx {

enum class XlsxErrorKind
{
    FileNotFound,      // no file at that path
    AccessDenied,      // the file exists but cannot be read or replaced
    NotChangeable,     // opened for a change, but read-only, in a folder without room for a save, or held elsewhere
    NotAPackage,       // not a zip archive, or a zip without the parts a workbook needs
    BrokenPart,        // a part that cannot be read: malformed XML, an index out of range, an oversized entry
    UnsupportedFormat, // a workbook in a format the engine does not read (.xls, .xlsb, encrypted, ...)
    SaveFailed,        // the workbook could not be written; the file on disk is unchanged
    SaveInterrupted    // writing into the file itself failed part-way; the reason names the copies kept
};

class XlsxError : public Error
{
public:
    // part is the package part concerned ("xl/worksheets/sheet1.xml"), empty when the whole file is meant;
    // reason says which rule was broken and, where it helps, what to do instead.
    XlsxError(XlsxErrorKind kind, const std::string &file, const std::string &part, const std::string &reason);

    XlsxErrorKind kind() const noexcept { return kind_; }
    const std::string &file() const noexcept { return file_; }
    const std::string &part() const noexcept { return part_; }
    const std::string &reason() const noexcept { return reason_; }

private:
    XlsxErrorKind kind_;
    std::string file_, part_, reason_;
};

// The error number that goes with a kind (53 for a missing file, 70 for a refused one, 75 for one that may not be
// changed, 1004 otherwise).
int errorNumber(XlsxErrorKind kind);
// The kind's sentence, as reports show it ("is not a workbook package").
const char *kindText(XlsxErrorKind kind);

} // namespace veltrane::xlsx
