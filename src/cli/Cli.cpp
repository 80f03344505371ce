// Argument parsing shared by every command: usage errors exit with 2, --help and --version with 0.
#include "Cli.h"

#include "host/Utf.h"
#include "host/xlsx/CellReference.h"

#include <CLI/CLI.hpp>

#include <ostream>

namespace veltrane::cli {

// An empty list gives the default options (all off) without parsing. A list that fails to parse
// prints the usage error, sets exitCode to 2 and returns the empty optional, which the caller must
// check before going on.
std::optional<engine::MatchOptions> matchOptionsOption(const std::string &list, CliContext &context,
                                                       const char *command)
{
    if (list.empty())
        return engine::MatchOptions{};
    std::optional<engine::MatchOptions> options = engine::MatchOptions::parse(list);
    if (!options) {
        context.err << "veltrane-cli " << command << ": --ignore takes case, accents, spaces, punctuation, order "
                    << "(comma-separated) or all, not '" << list << "'\n";
        context.exitCode = 2;
    }
    return options;
}

bool checkRangeOptions(const char *command, const std::string &mode, const std::string &range,
                       const std::string &range2, CliContext &context)
{
    // The mode is checked before the references, so a mode/range2 mismatch is reported even when a
    // reference is also bad.
    if (mode == "between" && range2.empty()) {
        context.err << "veltrane-cli " << command << ": --mode between needs --range2\n";
        return false;
    }
    if (mode == "within" && !range2.empty()) {
        context.err << "veltrane-cli " << command << ": --range2 is for --mode between only\n";
        return false;
    }
    // Only the syntax is checked, without a workbook. --range is always parsed, even when empty;
    // --range2 is skipped only while empty.
    for (const std::string *reference : {&range, &range2}) {
        if (reference->empty() && reference == &range2)
            continue;
        try {
            xlsx::parseRangeReference(utf8ToUtf16(*reference));
        } catch (const std::exception &e) {
            context.err << "veltrane-cli " << command << ": range '" << *reference << "': " << e.what() << "\n";
            return false;
        }
    }
    return true;
}

// exitCode starts at 0 and is set by the callback of the subcommand that ran. Help, version and
// parse errors return their own code and ignore it.
int runCli(int argc, const char *const *argv, std::ostream &out, std::ostream &err, bool errIsTerminal)
{
    CliContext context{out, err, errIsTerminal, 0};
    CLI::App app{"veltrane-cli: finds fuzzy duplicate cells in workbooks and marks them in place", "veltrane-cli"};
    // With exactly one subcommand required, a bare "veltrane-cli" or two commands at once is a
    // ParseError, which gives exit code 2.
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every command");
    app.set_version_flag("--version", "veltrane-cli " VELTRANE_VERSION, "Print the program name and version and exit");
    addScoreCommand(app, context);
    addCellsCommand(app, context);
    addCompareCommand(app, context);
    addFilesCommand(app, context);
    addUnmarkCommand(app, context);
    addSurveyCommand(app, context);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp &) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion &e) {
        out << e.what() << "\n";
        return 0;
    } catch (const CLI::ParseError &e) {
        err << "veltrane-cli: " << e.what() << "\n";
        err << "Run 'veltrane-cli --help' for usage.\n";
        return 2;
    }
    return context.exitCode;
}

} // namespace veltrane::cli
