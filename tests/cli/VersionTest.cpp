// veltrane-cli --version, run in-process: the name and version on stdout, exit 0, and no command runs after it.
#include "cli/Cli.h"
#include "support/CliRun.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace veltrane::cli {
namespace {

using Result = test::CliRun;

Result run(std::vector<std::string> args)
{
    return test::runVeltraneCli(std::move(args));
}

TEST(VersionTest, PrintsNameAndVersionWithoutRunningACommand)
{
    // A command after --version is not run: the missing workbook would otherwise be reported with exit 1.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--version"},
             {"--version", "compare", "--range", "A:A", "/nonexistent/book.xlsx"},
             {"--version", "score", "a", "b"},
         }) {
        const Result r = run(args);
        EXPECT_EQ(0, r.exitCode) << args.size();
        EXPECT_EQ(std::string("veltrane-cli ") + VELTRANE_VERSION + "\n", r.out) << args.size();
        EXPECT_EQ("", r.err) << args.size();
    }
}

TEST(VersionTest, HelpListsIt)
{
    const Result r = run({"--help"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_NE(std::string::npos, r.out.find("--version"));
}

} // namespace
} // namespace veltrane::cli
