// The main program's command line: --help and --version answer without a display; everything else is a workbook or
// a folder to put into the file list.
#pragma once

#include <QString>
#include <QStringList>

namespace veltrane::ui {

struct CommandLine
{
    enum class Action
    {
        Start,   // open the window with paths in the list
        Help,    // print helpText() and end
        Version, // print versionText() and end
        Error    // print error and usage, end with status 2
    };
    Action action = Action::Start;
    QStringList paths; // as given, in order
    QString error;
};

// Reads the arguments after the program's name. Options end at "--"; Qt's own options are expected to be taken
// out before (QApplication does so), except that --help and --version are looked for first so they work without a
// display.
CommandLine parseCommandLine(const QStringList &arguments);

QString helpText();
QString versionText();

} // namespace veltrane::ui
