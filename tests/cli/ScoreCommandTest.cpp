// veltrane-cli score, run in-process: the printed score, the overflow error and bad arguments.
#include "cli/Cli.h"
#include "support/CliRun.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace veltrane::cli {
namespace {

using Result = test::CliRun;

// Wraps the in-process runner so each test passes an argument list and gets back the exit code,
// standard output and standard error together.
Result run(std::vector<std::string> args)
{
    return test::runVeltraneCli(std::move(args));
}

TEST(ScoreCommandTest, PrintsTheShortestDecimal)
{
    struct Case
    {
        std::string a, b, printed;
    };
    // The score is printed as the shortest decimal at two places: Smith/Smyth gives 0.8, not 0.80,
    // whole scores print as "1" or "0", and 0.125 rounds up to 0.13. Lengths count UTF-16 units,
    // so ü is one unit and each emoji two. Two empty texts score 1, while an empty text against a
    // non-empty one scores 0.
    for (const Case &c : std::vector<Case>{
             {"Smith", "Smyth", "0.8"},
             {"abc", "abd", "0.67"},
             {"abc", "abc", "1"},
             {"a", "b", "0"},
             {"", "", "1"},
             {"abc", "", "0"},
             {"M\xC3\xBCller", "Muller", "0.83"},                 // 5 of 6 units
             {"\xF0\x9F\x98\x80" "a", "\xF0\x9F\x98\x81" "a", "0.67"}, // each emoji is two units, one shared
             {"abbbbbbb", "accccccc", "0.13"},                      // 0.125 rounds up
         }) {
        const Result r = run({"score", c.a, c.b});
        EXPECT_EQ(0, r.exitCode) << c.a << " / " << c.b;
        EXPECT_EQ(c.printed + "\n", r.out) << c.a << " / " << c.b;
        EXPECT_EQ("", r.err);
    }
}

TEST(ScoreCommandTest, OverflowIsReportedOnStandardError)
{
    // A 32768-unit text against "b" fails: exit 1, nothing on standard output, and the error
    // prefixed with the program name. Two identical texts of that length still print 1 with exit
    // 0, so length alone does not fail a score.
    const Result r = run({"score", std::string(32768, 'a'), "b"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("veltrane-cli: Overflow\n", r.err);

    const Result identical = run({"score", std::string(32768, 'a'), std::string(32768, 'a')});
    EXPECT_EQ(0, identical.exitCode);
    EXPECT_EQ("1\n", identical.out);
}

TEST(ScoreCommandTest, BadArgumentsAreUsageErrors)
{
    // Each list is a usage error (exit 2): one text missing, or a text that is not well-formed
    // UTF-8.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"score", "only one"},
             {"score", "a\xFF", "b"},               // not UTF-8
             {"score", "a", "\xED\xA0\x80"},         // an encoded surrogate
             {"score", "a", "\xC0\xAF"},             // an overlong form
             {"score", "a", "\xE2\x82"},             // cut off
         }) {
        const Result r = run(args);
        // The last argument names the failing case in the message.
        EXPECT_EQ(2, r.exitCode) << args.back();
        EXPECT_EQ("", r.out);
        EXPECT_NE("", r.err);
    }
}

} // namespace
} // namespace veltrane::cli
