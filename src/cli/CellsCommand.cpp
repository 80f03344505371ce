// veltrane-cli cells: placeholder until the command is built.
#include "Cli.h"

#include <CLI/CLI.hpp>

namespace veltrane::cli {

void addCellsCommand(CLI::App &app, CliContext &context)
{
    auto *command = app.add_subcommand("cells", "(not built yet)");
    command->callback([&context] { context.exitCode = 1; });
}

} // namespace veltrane::cli
