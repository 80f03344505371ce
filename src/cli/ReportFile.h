// The CSV reports of the commands: the checks made before a run (never a folder, never one of the run's workbooks,
// a folder that takes it) and the file written whole at the end.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace veltrane::cli {

// Prints "veltrane-cli COMMAND: ..." and returns false when report is a folder, is one of the workbooks (links
// followed), or cannot be written.
bool checkReportPath(const std::string &command, const std::string &report, const std::vector<std::string> &workbooks,
                     std::ostream &err);
// Writes content to path whole or not at all: a temporary file beside it (links followed) is renamed over it.
bool writeWholeFile(const std::string &path, const std::string &content);
// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string &value);

} // namespace veltrane::cli
