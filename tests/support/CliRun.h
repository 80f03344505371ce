// veltrane-cli run in-process for the tests: the arguments after the program's name in, the exit code and what it
// printed out. stderr counts as no terminal, so no progress line is printed.
#pragma once

#include "cli/Cli.h"

#include <sstream>
#include <string>
#include <vector>

namespace veltrane::test {

struct CliRun
{
    int exitCode = 0;
    std::string out, err;
};

inline CliRun runVeltraneCli(std::vector<std::string> args)
{
    args.insert(args.begin(), "veltrane-cli");
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err, false);
    return {code, out.str(), err.str()};
}

} // namespace veltrane::test
