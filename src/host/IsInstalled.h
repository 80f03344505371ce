// The start-up check that a spreadsheet instance can be created, and the opening of one workbook in a fresh instance.
#pragma once

#include "Host.h"
#include "Messages.h"

#include <functional>
#include <string>

namespace veltrane::host {

// The five paragraphs shown when no instance can be created.
std::string hostUnavailableMessage();

// Returns when an instance could be created (it is released at once, not shown and not told to quit). Otherwise
// shows the message (OK only, no icon, the application title) and calls endProgram, which does not return in the
// programs; when it does return (tests), CheckExcel returns false.
bool CheckExcel(ApplicationFactory &factory, MessageSink &messages, const std::function<void()> &endProgram);

// A new instance with the workbook at path open in it (for a change unless readOnly); the instance stays invisible.
// Every call creates its own instance. A failure propagates to the caller; the instance created for a failed open is
// released without a quit.
ApplicationPtr OpenWorkbook(ApplicationFactory &factory, const std::string &path, bool readOnly = false);

} // namespace veltrane::host
