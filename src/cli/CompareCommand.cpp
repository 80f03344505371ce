// veltrane-cli compare: placeholder until the command is built.
#include "Cli.h"

#include <CLI/CLI.hpp>

namespace veltrane::cli {

void addCompareCommand(CLI::App &app, CliContext &context)
{
    auto *command = app.add_subcommand("compare", "(not built yet)");
    command->callback([&context] { context.exitCode = 1; });
}

} // namespace veltrane::cli
