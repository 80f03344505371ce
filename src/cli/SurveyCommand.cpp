// veltrane-cli survey: for every whole percentage in a span, how many cells a run would mark and in how many groups.
// The workbooks are only read.
#include "Cli.h"

#include "engine/FuzzyCompare.h"
#include "engine/Survey.h"
#include "files/AddFolder.h"
#include "host/Error.h"
#include "host/IsInstalled.h"
#include "host/Utf.h"
#include "host/xlsx/XlsxHost.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace veltrane::cli {

namespace {

struct SurveyOptions
{
    // within compares --range with itself; between needs --range2 as well, checked by
    // checkRangeOptions.
    std::string mode = "within";
    std::string range, range2;
    std::string ignore;
    std::string extension = "xl*";
    // The percentage span of the table, both ends included; checkSurveyOptions keeps it within 1
    // to 100 and not reversed.
    int from = 50, to = 100;
    // Passed on unchanged to the engine's SurveyInput.
    unsigned jobs = 0;
    std::vector<std::string> workbooks;
};

// Reports as one line each on stderr; any report means the workbook's counts may be short.
class SurveyMessages : public MessageSink, public Yielder
{
public:
    explicit SurveyMessages(std::ostream &err) : err_(err) {}
    // Only the text's first line, up to a CRLF, is printed, after the current file's prefix; title
    // and icon are ignored, and every report sets failed, which makes the exit status 1.
    MessageResult show(const std::string &text, const std::string &, MessageIcon, MessageButtons) override
    {
        const std::size_t lineBreak = text.find("\r\n");
        err_ << "veltrane-cli survey: " << file_ << text.substr(0, lineBreak) << "\n";
        failed = true;
        return MessageResult::Ok;
    }
    void yield() override {}
    // An empty path clears the prefix; otherwise reports read "path: text".
    void setFile(const std::string &path) { file_ = path.empty() ? std::string() : path + ": "; }
    bool failed = false;

private:
    std::ostream &err_;
    std::string file_;
};

bool checkSurveyOptions(const SurveyOptions &options, CliContext &context)
{
    // For example --from 90 --to 80, --from 0 or --to 101 is refused as a usage error.
    if (options.from < 1 || options.to > 100 || options.from > options.to) {
        context.err << "veltrane-cli survey: --from and --to must lie from 1 to 100, --from not above --to\n";
        return false;
    }
    return checkRangeOptions("survey", options.mode, options.range, options.range2, context);
}

int runSurvey(const SurveyOptions &options, CliContext &context)
{
    if (!checkSurveyOptions(options, context))
        return 2;
    const std::optional<engine::MatchOptions> matchOptions = matchOptionsOption(options.ignore, context, "survey");
    if (!matchOptions)
        return 2;
    SurveyMessages messages(context.err);
    // The one object serves as both the sink and the yielder of the walk.
    files::WalkServices walk{messages, messages};
    // Reports from the folder walk come before any setFile, so they carry no file prefix, and they
    // too count as a failure.
    const std::vector<std::string> workbooks = workbookPaths(options.workbooks, options.extension, walk);
    xlsx::XlsxApplicationFactory factory;
    bool first = true;
    for (const std::string &path : workbooks) {
        messages.setFile(path);
        try {
            host::ApplicationPtr app = host::OpenWorkbook(factory, path, true);
            host::RangePtr range1 = app->parseReference(utf8ToUtf16(options.range));
            // An empty --range2 means no second range, passed to the survey as a null pointer.
            host::RangePtr range2 =
                options.range2.empty() ? nullptr : app->parseReference(utf8ToUtf16(options.range2));
            engine::SurveyInput input{*range1, range2.get(), *matchOptions, options.from, options.to, options.jobs};
            const std::vector<engine::SurveyRow> rows = engine::surveyPercentages(input, messages, AppConfig{});
            // A blank line separates the blocks of successive workbooks; first turns false only
            // after a block is printed, so a workbook that failed first adds no blank line before
            // the next.
            context.out << (first ? "" : "\n") << path << "\npercent\tcells\tgroups\n";
            for (const engine::SurveyRow &row : rows)
                context.out << row.percent << '\t' << row.cells << '\t' << row.groups << '\n';
            first = false;
            app->quit();
        } catch (const std::exception &e) {
            // Any exception is reported against the current workbook, which sets failed, and the
            // loop goes on to the next workbook.
            messages.show(e.what(), applicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
        }
    }
    messages.setFile({});
    // 1 when any report was shown during the walk or the survey, otherwise 0.
    return messages.failed ? 1 : 0;
}

} // namespace

void addSurveyCommand(CLI::App &app, CliContext &context)
{
    // Shared with the callback so the parsed options outlive this function.
    auto options = std::make_shared<SurveyOptions>();
    auto *command = app.add_subcommand(
        "survey", "For every percentage from 50 to 100, how many cells a comparison would mark and in how many "
                  "groups; nothing is written");
    command
        ->add_option("--mode", options->mode,
                     "within: every cell of --range against every other one (default); between: every cell of "
                     "--range against every cell of --range2")
        ->check(CLI::IsMember({"within", "between"}));
    command->add_option("--range", options->range, "The range (the first range in between mode), as for compare")
        ->required();
    command->add_option("--range2", options->range2, "The second range (between mode)");
    command->add_option("--ignore", options->ignore, kIgnoreHelp);
    command->add_option("--from", options->from, "The lowest percentage of the table (default 50)");
    command->add_option("--to", options->to, "The highest percentage of the table (default 100)");
    command->add_option("--ext", options->extension,
                        "Extension of the workbooks taken from a folder argument (default xl*)");
    command->add_option("--jobs", options->jobs, "Scoring threads (default: one per core)");
    command->add_option("workbook", options->workbooks, "The workbooks; a folder stands for every workbook below it")
        ->required();
    command->footer(
        "For each workbook: its path, then a header line and one line per percentage, TAB-separated: the "
        "percentage, the cells a run at that percentage would mark (framed, or in between mode given a partner's "
        "fill), and the groups (colours) it would use. The counts are those a compare run gives; the pairs are "
        "scored once, about the cost of one comparison at --from. The workbooks are only read: no lock, no change.\n"
        "Exit status: 0 when every workbook was surveyed, 1 when any could not be, 2 for a usage error.");
    command->callback([options, &context] { context.exitCode = runSurvey(*options, context); });
}

} // namespace veltrane::cli
