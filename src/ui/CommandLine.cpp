// The main program's options and their help.
#include "CommandLine.h"

namespace veltrane::ui {

// Help and version return at once, so later arguments are never read. An earlier unknown option
// does not stop them: "--bogus --help" gives Help. Only the first unknown option is kept as the
// error.
CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        // After "--", anything without a leading '-', and a lone "-" are all taken as paths, in
        // the order given.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QStringLiteral("-")) {
            line.paths.append(argument);
        } else if (argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (argument == QStringLiteral("--version") || argument == QStringLiteral("-v")) {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (line.error.isEmpty()) {
            line.error = QStringLiteral("unknown option '%1'").arg(argument);
        }
    }
    // The error becomes the action only after the loop, once no --help or --version has returned.
    if (!line.error.isEmpty())
        line.action = CommandLine::Action::Error;
    return line;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: veltrane [OPTION]... [WORKBOOK|FOLDER]...\n"
        "Finds fuzzy duplicate cells in workbooks and marks them in place.\n"
        "\n"
        "Opens the main window. Workbooks named on the command line are added to its file list; a folder adds\n"
        "every file below it, as when it is dropped onto the list. \"Start Comparing\" then works through the list.\n"
        "For big or scripted jobs without a window, use veltrane-cli.\n"
        "\n"
        "Options:\n"
        "  -h, --help     Show this help and end\n"
        "  -v, --version  Show the version and end\n"
        "  --             Take every later argument as a path\n"
        "Qt's own options, such as -platform or -style, are taken as well.\n"
        "\n"
        "Exit status: 0 when the window was closed; 2 for an unknown option.\n"
        "\n"
        "Files:\n"
        "  ~/.config/Kestrelby/Kestrelby.ini   the settings (mode, percentage, folder import answers)\n"
        "  ~/.local/share/veltrane/Samples     your copies of the sample workbooks ($XDG_DATA_HOME/veltrane)\n");
}

QString versionText()
{
    // VELTRANE_VERSION must expand to a string literal, which is joined to the text at compile
    // time.
    return QStringLiteral("veltrane " VELTRANE_VERSION "\n");
}

} // namespace veltrane::ui
