// CheckExcel and OpenWorkbook over an application factory.
#include "IsInstalled.h"

#include "AppConfig.h"
#include "Error.h"

namespace veltrane::host {

std::string hostUnavailableMessage()
{
    const char *sep = "\r\n\r\n";
    std::string text = "Error 842001. A normal instance of Excel could not be created.";
    text += sep;
    text += "1. Please make sure Excel is installed on this computer.";
    text += sep;
    text += "2. Please open Excel normally and make sure a blank spreadsheet opens immediately without any "
            "interrupting window (such as an Excel file recovery window).";
    text += sep;
    text += "3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens normally without "
            "any interrupting messages.";
    text += sep;
    text += "4. All versions of Excel are supported by this software except for the rare Excel Starter and Student "
            "editions.";
    return text;
}

bool CheckExcel(ApplicationFactory &factory, MessageSink &messages, const std::function<void()> &endProgram)
{
    ApplicationPtr instance;
    try {
        instance = factory.create();
    } catch (...) {
        instance.reset();
    }
    if (instance)
        return true;
    messages.show(hostUnavailableMessage(), applicationTitle(), MessageIcon::None, MessageButtons::Ok);
    endProgram();
    return false;
}

ApplicationPtr OpenWorkbook(ApplicationFactory &factory, const std::string &path, bool readOnly)
{
    ApplicationPtr instance = factory.create();
    if (!instance)
        throw objectNotSetError();
    instance->workbooks().open(path, readOnly); // on failure the instance is released here, without a quit
    return instance;
}

} // namespace veltrane::host
