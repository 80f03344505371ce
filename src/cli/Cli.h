// The command-line front end, runnable in-process: arguments in, text to the given streams, an exit code out.
#pragma once

#include <iosfwd>

namespace CLI {
class App;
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

} // namespace veltrane::cli
