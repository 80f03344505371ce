// veltrane-cli survey: its counts are those real runs give, at every percentage asked for, in both modes, with
// cells filled before the run and with matching options; it writes nothing.
#include "support/CliRun.h"
#include "support/CompareWorkbooks.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <sstream>

namespace veltrane::test {
namespace {

CliRun cli(std::vector<std::string> args)
{
    return runVeltraneCli(std::move(args));
}

// Names with typos, case and spacing changes, some repeated: a spread of scores from 50 to 100.
std::vector<std::u16string> names(unsigned seed, int count)
{
    static const std::vector<std::u16string> first{u"Anna", u"Bernd", u"Clara", u"Dieter", u"Emil", u"Frieda"};
    static const std::vector<std::u16string> last{u"Meyer", u"Schmidt", u"Schneider", u"Fischer", u"Weber"};
    std::mt19937 random(seed);
    std::vector<std::u16string> out;
    for (int k = 0; k < count; ++k) {
        std::u16string name = first[random() % first.size()] + u" " + last[random() % last.size()];
        // Each name gets one of five variants with equal odds: one letter replaced by x, one
        // letter dropped, capitals, spaces added around it, or left as it is. The same first and
        // last name drawn twice give exact repeats.
        switch (random() % 5) {
        case 0:
            name[random() % name.size()] = u'x';
            break;
        case 1:
            name.erase(random() % name.size(), 1);
            break;
        case 2:
            // Subtracting 32 maps a–z to A–Z; the space and letters that are already capitals stay
            // as they are.
            for (char16_t &c : name)
                c = char16_t(c >= u'a' && c <= u'z' ? c - 32 : c);
            break;
        case 3:
            name = u"  " + name + u" ";
            break;
        default:
            break;
        }
        out.push_back(name);
    }
    return out;
}

// About one cell in nine gets fill index 6 and the rest get None, so both the survey and the real
// runs meet cells filled before the run.
std::vector<int> someFills(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::vector<int> fills;
    for (int k = 0; k < count; ++k)
        fills.push_back(random() % 9 == 0 ? 6 : host::xl::None);
    return fills;
}

// percent -> (cells, groups) from the survey's table.
std::map<int, std::pair<unsigned long long, unsigned long long>> table(const std::string &out)
{
    std::map<int, std::pair<unsigned long long, unsigned long long>> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int percent = 0;
        unsigned long long cells = 0, groups = 0;
        // Only lines that hold three tab-separated numbers become rows, so a header or any other
        // text in the output is skipped. A repeated percentage keeps its last row.
        if (std::sscanf(line.c_str(), "%d\t%llu\t%llu", &percent, &cells, &groups) == 3)
            rows[percent] = {cells, groups};
    }
    return rows;
}

} // namespace

TEST(SurveyCommand, CountsEqualRealRuns)
{
    TempFolder folder;
    const std::string within = folder.path("within.xlsx"), between = folder.path("between.xlsx");
    // within.xlsx holds 160 names in Sheet1 column A. between.xlsx holds 90 names in Sheet1 column
    // A and 110 in Sheet2 column B, which matches the ranges in the cases below.
    writeWorkbook(within, {columnSheet(u"Sheet1", 1, names(1, 160), someFills(2, 160))});
    writeWorkbook(between, {columnSheet(u"Sheet1", 1, names(3, 90), someFills(4, 90)),
                            columnSheet(u"Sheet2", 2, names(5, 110), someFills(6, 110))});
    // Kept so the end of the test can show that neither the survey nor the dry-run compares
    // changed either workbook.
    const std::string withinBefore = fileBytes(within), betweenBefore = fileBytes(between);

    struct Case
    {
        std::vector<std::string> args; // mode and ranges
        std::string book;
        std::string ignore;
    };
    // Each mode runs once without matching options and once with them, so the options must shift
    // the survey and compare in the same way.
    const std::vector<Case> cases{
        {{"--range", "A1:A160"}, within, ""},
        {{"--range", "A1:A160"}, within, "case,spaces"},
        {{"--mode", "between", "--range", "Sheet1!A1:A90", "--range2", "Sheet2!B1:B110"}, between, ""},
        {{"--mode", "between", "--range", "Sheet1!A1:A90", "--range2", "Sheet2!B1:B110"}, between, "all"},
    };
    for (const Case &c : cases) {
        // From 50 to 100 asks for every whole percentage, which gives the 51 rows checked below.
        std::vector<std::string> args{"survey", "--from", "50", "--to", "100"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (!c.ignore.empty())
            args.insert(args.end(), {"--ignore", c.ignore});
        args.push_back(c.book);
        const CliRun survey = cli(args);
        ASSERT_EQ(survey.exitCode, 0) << survey.err;
        const auto rows = table(survey.out);
        ASSERT_EQ(rows.size(), 51u);
        // rows.at throws if the survey left out a percentage, which fails the test at that point.
        EXPECT_GT(rows.at(50).first, rows.at(100).first); // the data spreads over the percentages
        EXPECT_GT(rows.at(100).first, 0u);
        for (int percent : {50, 61, 75, 83, 90, 100}) {
            // A dry-run compare reports its counts on standard error without saving. The regex
            // accepts both "cell"/"cells" and "group"/"groups".
            std::vector<std::string> run{"compare", "--dry-run", "--percent", std::to_string(percent)};
            run.insert(run.end(), c.args.begin(), c.args.end());
            if (!c.ignore.empty())
                run.insert(run.end(), {"--ignore", c.ignore});
            run.push_back(c.book);
            const CliRun real = cli(run);
            std::smatch found;
            ASSERT_TRUE(std::regex_search(real.err, found, std::regex(R"((\d+) cells? marked in (\d+) groups?)")))
                << real.err;
            // The survey row for this percentage must equal the counts compare reports, exactly
            // and for both numbers.
            EXPECT_EQ(rows.at(percent), std::make_pair(std::stoull(found[1]), std::stoull(found[2])))
                << c.book << " --ignore '" << c.ignore << "' at " << percent << " %";
        }
    }
    EXPECT_EQ(fileBytes(within), withinBefore);
    EXPECT_EQ(fileBytes(between), betweenBefore);
}

TEST(SurveyCommand, UsageErrors)
{
    TempFolder folder;
    const std::string book = folder.path("a.xlsx");
    writeWorkbook(book, {columnSheet(u"Sheet1", 1, {u"x"})});
    // Each must exit with 2: from above to, to beyond 100, an unknown ignore name, and between
    // mode given only one range.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"survey", "--range", "A:A", "--from", "80", "--to", "70", book},
          std::vector<std::string>{"survey", "--range", "A:A", "--to", "101", book},
          std::vector<std::string>{"survey", "--range", "A:A", "--ignore", "colour", book},
          std::vector<std::string>{"survey", "--mode", "between", "--range", "A:A", book}})
        EXPECT_EQ(cli(args).exitCode, 2);
}

} // namespace veltrane::test
