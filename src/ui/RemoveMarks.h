// "Remove Marks From Listed Workbooks": the question asked before, and what the closing summary says of each
// workbook.
#pragma once

#include "host/xlsx/Unmark.h"

#include <exception>
#include <string>

namespace veltrane::ui {

// The confirmation question for count listed workbooks.
std::string removeMarksQuestion(int count);

// One line of the summary: the cells restored, the cells restyled since and left alone (the first few named), or
// that the workbook holds no record of marks.
std::string removeMarksLine(const std::string &path, const xlsx::UnmarkOutcome &outcome);

// One line of the summary for a workbook that could not be changed, with the reason the error gives.
std::string removeMarksFailure(const std::string &path, const std::exception &error);

} // namespace veltrane::ui
