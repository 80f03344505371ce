// The command-line front end, runnable in-process: arguments in, text to the given streams, an exit code out.
#pragma once

#include "engine/TextPreparation.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace veltrane::files {
struct WalkServices;
}

namespace veltrane::cli {

struct CliContext
{
    std::ostream &out;
    std::ostream &err;
    bool errIsTerminal = false; // progress lines only on a terminal
    int exitCode = 0;
};

int runCli(int argc, const char *const *argv, std::ostream &out, std::ostream &err, bool errIsTerminal = false);

// Each command adds its subcommand; its callback sets context.exitCode.
void addScoreCommand(CLI::App &app, CliContext &context);
void addCellsCommand(CLI::App &app, CliContext &context);
void addCompareCommand(CLI::App &app, CliContext &context);
void addFilesCommand(CLI::App &app, CliContext &context);
void addUnmarkCommand(CLI::App &app, CliContext &context);
void addSurveyCommand(CLI::App &app, CliContext &context);

// --ignore of compare, score and survey: the matching options, checked; a bad list is printed as a usage error
// (exit code 2 set) and gives nothing. The empty text is no option.
inline constexpr const char *kIgnoreHelp =
    "Compare texts ignoring any of: case (full Unicode case folding), accents (marks removed after canonical "
    "decomposition), spaces (trimmed, runs of white space as one blank), punctuation (Unicode punctuation and "
    "symbols removed), order (words sorted, after the others); comma-separated, or all. The cells keep their texts; "
    "a cell with nothing left is not compared";
std::optional<engine::MatchOptions> matchOptionsOption(const std::string &list, CliContext &context,
                                                       const char *command);

// The --mode, --range and --range2 checks of compare and survey: between needs --range2, within takes none, and each
// reference must read as one. Prints "veltrane-cli COMMAND: ..." and returns false for the first problem.
bool checkRangeOptions(const char *command, const std::string &mode, const std::string &range,
                       const std::string &range2, CliContext &context);

// The workbooks a command goes through, in order, from its file arguments: a file as it is (one that does not exist
// stays, so the command reports it), a folder as "Add All Excel Files In Folder" adds it with the extension.
std::vector<std::string> workbookPaths(const std::vector<std::string> &arguments, const std::string &extension,
                                       files::WalkServices &services);

} // namespace veltrane::cli
